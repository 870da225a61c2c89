#pragma once

#include <QString>

class QHBoxLayout;
class QPushButton;
class QWidget;

// Style-sheet blocks and form parts shared by the dialogs (certificates, recipients, codes).
namespace DialogStyle {

// The bottom button bar "navigationArea" on #F3F5F7: filled blue buttons, the dialog's
// default button outlined in red.
QString navigationArea();
// A header view of white sections with only a light bottom border.
QString whiteHeader();
// Push buttons outlined and written in red, the default button filled blue.
QString outlinedButtons();

// The bar "navigationArea" (48 high) with its layout "navigationAreaLayout" (spacing 16,
// margins 24, 0, 24, 0), empty.
QWidget *addNavigationArea(QWidget *parent, QHBoxLayout **layout);
// A push button named name in parent; not auto-default.
QPushButton *button(QWidget *parent, const char *name);

}
