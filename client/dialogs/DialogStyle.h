#pragma once

#include <QString>

// Style-sheet blocks shared by the certificate and recipient dialogs.
namespace DialogStyle {

// The bottom button bar "navigationArea" on #F3F5F7: filled blue buttons, the dialog's
// default button outlined in red.
QString navigationArea();
// A header view of white sections with only a light bottom border.
QString whiteHeader();

}
