/*
 * Builds one row of a file list: a name button that takes the free width, then two icon buttons.
 * Clicks leave as signals that carry the row, so the receiver decides what happens. The document
 * state picks which buttons show and whether the name can be clicked. The full name is kept apart
 * from the button's text, which is cut and escaped anew when the row resizes or the state changes.
 */
#include "FileItem.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPushButton>

using namespace torvik::qscrivo4;

class FileItem::Private
{
public:
	QHBoxLayout *layout = nullptr;
	QPushButton *fileName = nullptr;
	QPushButton *remove = nullptr;
	QPushButton *download = nullptr;
	// The full name as given; the button's text is shortened and escaped, so it can't be read back
	// from there.
	QString file;

	QPushButton *iconButton(QWidget *parent, const char *name, const char *icon) const
	{
		auto *button = new QPushButton(parent);
		button->setObjectName(QLatin1String(name));
		button->setMaximumSize(24, 24);
		button->setCursor(Qt::PointingHandCursor);
		button->setIconSize(QSize(20, 20));
		// One icon name yields three images: "icon_remove" gives icon_remove.svg,
		// icon_remove_hover.svg and icon_remove_clicked.svg.
		button->setStyleSheet(QStringLiteral(
			"QPushButton { border: none; icon: url(:/images/%1.svg); }\n"
			"QPushButton:hover, QPushButton:focus { icon: url(:/images/%1_hover.svg); }\n"
			"QPushButton:pressed { icon: url(:/images/%1_clicked.svg); }").arg(QLatin1String(icon)));
		return button;
	}

	void retranslate() const
	{
		// The icon buttons carry no text, so a screen reader depends on these names.
		remove->setAccessibleName(FileItem::tr("Remove file"));
		download->setAccessibleName(FileItem::tr("Download file"));
	}
};

FileItem::FileItem(const QString &file, QWidget *parent)
	: Item(parent)
	, d(new Private)
{
	d->file = file;
	setObjectName(QStringLiteral("FileItem"));
	setFixedHeight(53);
	setMinimumWidth(415);
	setStyleSheet(QStringLiteral(
		"#FileItem {\n"
		"background-color: white;\n"
		"border-bottom: 1px solid #E7EAEF;\n"
		"}\n"
		"#fileName {\n"
		"color: #07142A;\n"
		"font-family: Roboto, Helvetica;\n"
		"font-size: 14px;\n"
		"border: none;\n"
		"text-align: left;\n"
		"}\n"));
	d->layout = new QHBoxLayout(this);
	d->layout->setObjectName(QStringLiteral("FileItemLayout"));
	d->layout->setSpacing(10);
	d->layout->setContentsMargins(8, 15, 8, 15);
	d->fileName = new QPushButton(this);
	d->fileName->setObjectName(QStringLiteral("fileName"));
	d->fileName->setCursor(Qt::PointingHandCursor);
	// The name takes the room the buttons leave; eliding fits it in.
	d->fileName->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
	d->remove = d->iconButton(this, "remove", "icon_remove");
	d->download = d->iconButton(this, "download", "icon_download");
	d->layout->addWidget(d->fileName, 1);
	d->layout->addWidget(d->remove);
	d->layout->addWidget(d->download);
	d->retranslate();

	connect(d->fileName, &QPushButton::clicked, this, [this] {
		Q_EMIT open(this);
		// The click may bring up another window before the row gets a Leave event, so the hover
		// underline is taken off here too.
		setUnderline(false);
	});
	connect(d->download, &QPushButton::clicked, this, [this] {
		Q_EMIT download(this);
		setUnderline(false);
	});
	// Nothing here touches the row after the signal, as its receiver may delete it.
	connect(d->remove, &QPushButton::clicked, this, [this] { Q_EMIT remove(this); });
	elideName();
}

FileItem::~FileItem()
{
	delete d;
}

QString FileItem::fileName() const
{
	return d->file;
}

void FileItem::stateChange(ContainerState state)
{
	// CryptoEncrypted disables the name and hides both buttons, SigSigned hides only remove,
	// SigUnsigned and CryptoPlain show both.
	d->fileName->setDisabled(state == CryptoEncrypted);
	d->download->setVisible(state & (SigUnsigned | SigSigned | CryptoPlain));
	d->remove->setHidden(state & (SigSigned | CryptoEncrypted));
	elideName();
}

void FileItem::elideName()
{
	// Measured before "&" is doubled: the extra characters aren't drawn, and the cut can't split a
	// pair.
	const QString elided = d->fileName->fontMetrics().elidedText(d->file, Qt::ElideMiddle, d->fileName->width());
	// A single "&" would be taken as the button's mnemonic.
	d->fileName->setText(QString(elided).replace(QLatin1Char('&'), QLatin1String("&&")));
}

void FileItem::setUnderline(bool enable)
{
	QFont font = d->fileName->font();
	font.setUnderline(enable);
	d->fileName->setFont(font);
}

void FileItem::initTabOrder(QWidget *previous)
{
	setTabOrder(previous, d->fileName);
	setTabOrder(d->fileName, d->download);
	setTabOrder(d->download, d->remove);
}

QWidget *FileItem::lastTabWidget()
{
	// Must stay the last widget chained in initTabOrder, or the tab order breaks between rows.
	return d->remove;
}

bool FileItem::event(QEvent *event)
{
	switch(event->type())
	{
	case QEvent::Enter:
		// A disabled name can't be opened, so it isn't underlined like a link.
		if(d->fileName->isEnabled())
			setUnderline(true);
		break;
	case QEvent::Leave:
		setUnderline(false);
		break;
	case QEvent::Resize:
		elideName();
		break;
	default:
		break;
	}
	return Item::event(event);
}

void FileItem::changeEvent(QEvent *event)
{
	if(event->type() == QEvent::LanguageChange)
		d->retranslate();
	Item::changeEvent(event);
}
