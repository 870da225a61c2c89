/*
 * Supplies style-sheet text that dialogs append to their own sheet in setStyleSheet(), so the
 * shared looks are defined once.
 */
#include "DialogStyle.h"

// The selectors need an ancestor named navigationArea. The :default rules come last, so they win
// over the blue ones of equal specificity.
QString DialogStyle::navigationArea()
{
	return QStringLiteral(R"(
#navigationArea { border-top: 1px solid #E7EAEF; background-color: #F3F5F7; }
#navigationArea QPushButton { padding: 10px 12px; border-radius: 4px; border: none;
	background-color: #2F70B6; color: #FFFFFF; font-size: 12px; font-weight: 700; }
#navigationArea QPushButton:hover, #navigationArea QPushButton:focus { background-color: #2B66A6; }
#navigationArea QPushButton:pressed { background-color: #215081; }
#navigationArea QPushButton:disabled { background-color: #82A9D3; }
#navigationArea QPushButton:default { border: 1px solid #AD2A45; background-color: transparent; color: #AD2A45; }
#navigationArea QPushButton:default:hover, #navigationArea QPushButton:default:focus { background-color: #F5EBED; }
#navigationArea QPushButton:default:pressed { background-color: #E1C1C6; }
)");
}

// Matches by class, so it reaches every header view below the styled widget.
QString DialogStyle::whiteHeader()
{
	return QStringLiteral(R"(
QHeaderView { background-color: #FFFFFF; border: none; }
QHeaderView::section { background-color: #FFFFFF; border: none; border-bottom: 1px solid #E7EAEF;
	padding: 0px 0px 8px 5px; }
)");
}
