#include "ComboBox.h"

#include <QPushButton>
#include <QVBoxLayout>

ComboBox::ComboBox(QWidget *parent)
	: QComboBox(parent)
{}

ComboBox::~ComboBox() = default;

void ComboBox::showPopup()
{
	hidePopup();

	auto *popup = new QWidget(this);
	popup->setObjectName(QStringLiteral("popup"));
	popup->setAttribute(Qt::WA_TranslucentBackground);
	// Closed by a click outside it, the popup goes away too.
	popup->setAttribute(Qt::WA_DeleteOnClose);
	popup->setWindowFlags(Qt::Popup | Qt::FramelessWindowHint);
	popup->setMinimumWidth(width());
	popup->move(mapToGlobal(QPoint(0, 0)));

	auto *popupLayout = new QVBoxLayout(popup);
	popupLayout->setContentsMargins(0, 0, 0, 0);
	popupLayout->setSpacing(0);
	auto *content = new QWidget(popup);
	content->setObjectName(QStringLiteral("content"));
	popupLayout->addWidget(content);
	auto *contentLayout = new QVBoxLayout(content);
	contentLayout->setContentsMargins(0, 0, 0, 0);
	contentLayout->setSpacing(0);

	auto addItemButton = [&](int index) {
		auto *button = new QPushButton(itemText(index), content);
		button->setFont(font());
		button->setMinimumHeight(height());
		contentLayout->addWidget(button);
		connect(button, &QPushButton::clicked, this, [this, index] {
			setCurrentIndex(index);
			hidePopup();
			// A choice in the popup is a user activation, as with the standard list.
			Q_EMIT activated(index);
			Q_EMIT textActivated(itemText(index));
		});
		return button;
	};

	const int current = currentIndex();
	if(current >= 0)
		addItemButton(current)->setObjectName(QStringLiteral("selected"));
	for(int i = 0; i < count(); ++i)
	{
		if(i != current)
			addItemButton(i);
	}
	popup->show();
}

void ComboBox::hidePopup()
{
	if(QWidget *popup = findChild<QWidget*>(QStringLiteral("popup"), Qt::FindDirectChildrenOnly))
	{
		// Out of sight and out of the name lookup at once; deleted from the event loop.
		popup->setObjectName(QString());
		popup->hide();
		popup->deleteLater();
	}
}
