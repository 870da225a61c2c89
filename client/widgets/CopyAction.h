#pragma once

#include <functional>

class QString;
class QWidget;

// The "Copy" entry of a widget's context menu, also on Ctrl+C while the widget has the focus:
// puts what text gives on the clipboard.
namespace CopyAction {

void add(QWidget *widget, const std::function<QString()> &text);

}
