/*
 * Supplies style-sheet text and the widgets it applies to, linked only by object names and button
 * states. The functions keep no state, and a caller sets the returned sheets itself.
 */
#include "DialogStyle.h"

#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QPushButton>

// Id selectors outrank the plain QPushButton rules of outlinedButtons, so in a combined sheet the
// bar's padding of 10px 12px wins over 12px.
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

QString DialogStyle::whiteHeader()
{
	return QStringLiteral(R"(
QHeaderView { background-color: #FFFFFF; border: none; }
QHeaderView::section { background-color: #FFFFFF; border: none; border-bottom: 1px solid #E7EAEF;
	padding: 0px 0px 8px 5px; }
)");
}

QString DialogStyle::outlinedButtons()
{
	// Hover and pressed rules weigh the same, so the later one wins; pressed must stay after hover
	// to show during a click.
	return QStringLiteral(R"(
QPushButton { padding: 12px; border-radius: 4px; border: 1px solid #AD2A45; color: #AD2A45; font-weight: 700; background-color: transparent; }
QPushButton:hover, QPushButton:focus { background-color: #F5EBED; }
QPushButton:pressed { background-color: #E1C1C6; }
QPushButton:default { color: #FFFFFF; border-color: #2F70B6; background-color: #2F70B6; }
QPushButton:default:hover, QPushButton:default:focus { border-color: #2B66A6; background-color: #2B66A6; }
QPushButton:default:pressed { border-color: #215081; background-color: #215081; }
QPushButton:default:disabled { border-color: #82A9D3; background-color: #82A9D3; }
)");
}

// Writes through layout unconditionally, so it must not be null. The caller still has to place the
// returned bar in the parent's layout.
QWidget *DialogStyle::addNavigationArea(QWidget *parent, QHBoxLayout **layout)
{
	auto *area = new QWidget(parent);
	// The name the #navigationArea selectors match; changing it leaves the bar unstyled.
	area->setObjectName(QStringLiteral("navigationArea"));
	area->setFixedHeight(48);
	// Has a plain QWidget paint the background given by the style sheet.
	area->setAttribute(Qt::WA_StyledBackground);
	auto *l = new QHBoxLayout(area);
	l->setObjectName(QStringLiteral("navigationAreaLayout"));
	l->setSpacing(16);
	l->setContentsMargins(24, 0, 24, 0);
	*layout = l;
	return area;
}

QPushButton *DialogStyle::button(QWidget *parent, const char *name)
{
	auto *b = new QPushButton(parent);
	b->setObjectName(QLatin1String(name));
	// In a QDialog a push button is auto-default otherwise, and would take on the :default look
	// when focused.
	b->setAutoDefault(false);
	return b;
}
