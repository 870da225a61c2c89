/*
 * Paints the whole sheet in one pass from the constructor, which opens the painter on the printer
 * and closes it again, so nothing is left to call afterwards. The field top is the running
 * vertical position, moved down by the helpers or the constructor once a block is drawn. newPage
 * asks for room ahead of a block and starts a fresh page when the block would cross bottom. Text
 * is measured with the same wrapping and cell widths it is drawn with, so the measuring and
 * drawing code must change together.
 */
#include "PrintSheet.h"

#include "DateTimeFormat.h"
#include "DocSignature.h"
#include "DocumentModel.h"
#include "Scrivo.h"
#include "SslCertificate.h"

#include <QPrinter>
#include <QtMath>
#include <QTextDocument>
#include <QTextOption>

namespace {

// Word wrap that breaks inside a word only when it does not fit otherwise.
QTextOption wrapOption(Qt::Alignment alignment = Qt::AlignLeft)
{
	QTextOption option(alignment);
	option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
	return option;
}

} // namespace

PrintSheet::PrintSheet(Scrivo *doc, QPrinter *printer)
	: PrintSheet(doc->documentModel(), doc->signatures(), printer)
{}

PrintSheet::PrintSheet(DocumentModel *model, const QList<DocSignature> &signatures, QPrinter *printer)
	: printer(printer)
{
	// The orientation comes before begin() so that the first page, and the paint rectangle read
	// below, are already portrait.
	printer->setPageOrientation(QPageLayout::Portrait);
	begin(printer);
	const QRect rect = printer->pageLayout().paintRectPixels(printer->resolution());
	// The left page margin is used again as an inset on the other sides. With left 40 and a
	// printable width of 700, rect.right() is 739 and right becomes 659.
	left = rect.left();
	margin = left;
	right = rect.right() - 2 * left;
	top = rect.top();
	pageTop = rect.top();
	bottom = rect.bottom() + 1 - 2 * left;

	text = font();
	// The program's own Roboto where none of the usual ones is installed: its figures fit the
	// time column, those of a wider fallback would not.
	text.setFamilies({QStringLiteral("Arial"), QStringLiteral("Liberation Sans"),
		QStringLiteral("Helvetica"), QStringLiteral("Roboto"), QStringLiteral("sans-serif")});
	text.setPixelSize(12);
	title = text;
	title.setPixelSize(28);
	head = text;
	head.setPixelSize(18);
	normal = pen();
	bold = normal;
	bold.setWidth(2);
	dotted = normal;
	dotted.setWidth(1);
	dotted.setStyle(Qt::DotLine);

	setFont(title);
	QRect bounding;
	drawText(QRect(left, top, right, 60), Qt::TextWordWrap, tr("VALIDITY CONFIRMATION SHEET"), &bounding);
	setPen(bold);
	drawLine(left, bounding.bottom(), right, bounding.bottom());
	top += bounding.height() + 30;

	heading(tr("SIGNED FILES"));
	drawText(left, top, tr("FILE NAME"));
	drawText(right - 150, top, tr("FILE SIZE"));
	for(int row = 0; row < model->rowCount(); ++row)
	{
		// The row is drawn 5 px below top, but top grows by the row height alone, so the frames of
		// successive rows touch: 20 px rows starting from top 100 sit at 105 and 125.
		top += drawRow(top + 5, {{left, model->data(row)}, {right - 150, sizeText(model->fileSize(row))}}, right - 1, 20);
		newPage(50);
	}
	top += 35;
	newPage(50);

	heading(tr("SIGNERS"));
	int number = 0;
	for(const DocSignature &signature : signatures)
	{
		const SslCertificate cert = signature.cert();
		const bool company = cert.type() & SslCertificate::EsealType;
		newPage(50);
		drawText(left, top, tr("NO."));
		drawText(left + 40, top, company ? tr("COMPANY") : tr("NAME"));
		drawText(right - 300, top, company ? tr("REGISTER CODE") : tr("PERSONAL CODE"));
		drawText(right - 170, top, tr("TIME"));
		top += 5;
		const QString name = cert.toString(cert.isOrganization() ? QStringLiteral("CN") : QStringLiteral("GN SN"));
		const int w = drawRow(top, {{left, QString::number(++number)}, {left + 40, name},
			{right - 300, cert.personalCode()},
			{right - 170, formatWithZone(signature.signingTime().toLocalTime(), QStringLiteral("dd.MM.yyyy hh:mm:ss"))}},
			right - 1, 20);
		top += w + 20;

		QString validity;
		switch(signature.status())
		{
		case DocSignature::Valid:
			validity = tr("SIGNATURE IS VALID");
			break;
		case DocSignature::Warning:
			validity = QStringLiteral("%1 (%2)").arg(tr("SIGNATURE IS VALID"), tr("NB! WARNINGS"));
			break;
		case DocSignature::Restricted:
			validity = QStringLiteral("%1 (%2)").arg(tr("SIGNATURE IS VALID"), tr("NB! RESTRICTIONS"));
			break;
		case DocSignature::Invalid:
			validity = tr("SIGNATURE IS NOT VALID");
			break;
		case DocSignature::Unknown:
		default:
			validity = tr("UNKNOWN");
			break;
		}
		customText(tr("VALIDITY OF SIGNATURE"), validity);
		customText(tr("ROLE / RESOLUTION"), signature.role());
		QStringList place = signature.locations();
		// Empty parts go first, otherwise the join would leave bare commas: a city and a country
		// alone give "city, country".
		place.removeAll(QString());
		customText(tr("PLACE OF CONFIRMATION (CITY, STATE, ZIP, COUNTRY)"), place.join(QLatin1String(", ")));
		customText(tr("SERIAL NUMBER OF SIGNER CERTIFICATE"), QString::fromLatin1(cert.serialNumber()));

		newPage(50);
		drawText(left, top, tr("ISSUER OF CERTIFICATE"));
		drawText(left + 207, top, tr("AUTHORITY KEY IDENTIFIER"));
		top += 5;
		const int a = drawRow(top, {{left, cert.issuerInfo(QSslCertificate::CommonName).join(QLatin1Char(' '))},
			{left + 200, QString::fromLatin1(cert.authorityKeyIdentifier().toHex().toUpper())}}, right - 1, 20);
		top += a + 20;
		customText(tr("HASH VALUE OF SIGNATURE"), QString::fromLatin1(signature.hashValue().toHex().toUpper()));
		top += 15;
	}

	// The document draws from its own origin, so the painter is shifted to the current position.
	// restore() undoes the shift, and without it everything below would be displaced.
	save();
	newPage(50);
	QTextDocument note;
	note.setDefaultFont(text);
	note.setTextWidth(right - margin);
	note.setHtml(tr("The print out of files listed in the section <b>\"Signed Files\"</b> are inseparable part of this Validity Confirmation Sheet."));
	translate(left, top - 30);
	note.drawContents(this);
	top += 30;
	restore();

	// The 90 px cover the notes frame, whose lower edge is at top + 89.
	newPage(90);
	drawText(left + 3, top, tr("NOTES"));
	drawRect(QRect(QPoint(left, top + 10), QPoint(right - 1, top + 89)));
	top += 105;

	drawText(QRectF(QPointF(left + 5, top + 5), QPointF(right - 1, top + 49)),
		tr("Presented print summary is informative to confirm existence of signed file with given hash value. "
			"The print summary itself does not have independent verification value. Declaration of signers\u2019 "
			"signature can be verified only through digitally signed file."), wrapOption());
	end();
}

// Each unit starts at its exact power of 1024. KB uses integer division and so rounds down: 1536
// gives "1 KB" and 1048575 gives "1023 KB", while 1048576 gives "1.0 MB".
QString PrintSheet::sizeText(quint64 size)
{
	constexpr quint64 kb = 1024, mb = kb * 1024, gb = mb * 1024, tb = gb * 1024;
	if(size >= tb)
		return QStringLiteral("%1 TB").arg(double(size) / double(tb), 0, 'f', 3);
	if(size >= gb)
		return QStringLiteral("%1 GB").arg(double(size) / double(gb), 0, 'f', 2);
	if(size >= mb)
		return QStringLiteral("%1 MB").arg(double(size) / double(mb), 0, 'f', 1);
	if(size >= kb)
		return QStringLiteral("%1 KB").arg(size / kb);
	return QStringLiteral("%1 B").arg(size);
}

// Leaves the body font and the normal pen set. The code after a heading depends on that, since
// textHeight measures with whatever font is current.
void PrintSheet::heading(const QString &caption)
{
	setFont(head);
	drawText(left, top, caption);
	setPen(dotted);
	drawLine(left, top + 3, right, top + 3);
	top += 30;
	setFont(text);
	setPen(normal);
}

// Breaks the page only when height no longer fits: with bottom 1000 and height 50, top 950 stays
// and top 951 breaks. A break changes top, so positions must be taken from it after the call, not
// before.
void PrintSheet::newPage(int height)
{
	if(bottom >= top + height)
		return;
	printer->newPage();
	top = pageTop + 30;
}

// Only the width limits the text; the 1 px height is a placeholder that the result outgrows.
// Rounding up keeps a fraction of a pixel from cutting the last line.
int PrintSheet::textHeight(int width, const QString &content)
{
	return qCeil(boundingRect(QRectF(0, 0, width, 1), content, wrapOption()).height());
}

// The width must equal the one drawTextRect uses, which insets 5 px on both sides: a cell from 100
// to 199 has text from 105 to 194, 90 px, and 199 - 100 - 9 is also 90.
int PrintSheet::cellHeight(QPoint topLeft, QPoint bottomRight, const QString &content)
{
	const int width = bottomRight.x() - topLeft.x() - 9;
	return std::max(bottomRight.y() - topLeft.y() + 1, textHeight(width, content));
}

// Works in two passes, because a cell can only be framed once the tallest one is known. The first
// pass measures, the second hands each cell the common height, so the frames line up along the
// row.
int PrintSheet::drawRow(int y, const QList<QPair<int, QString>> &cells, int end, int minHeight)
{
	auto cellEnd = [&](qsizetype i) { return i + 1 < cells.size() ? cells.at(i + 1).first - 1 : end; };
	int height = minHeight;
	for(qsizetype i = 0; i < cells.size(); ++i)
		height = std::max(height, cellHeight(QPoint(cells.at(i).first, y), QPoint(cellEnd(i), y + minHeight - 1), cells.at(i).second));
	for(qsizetype i = 0; i < cells.size(); ++i)
		drawTextRect(QPoint(cells.at(i).first, y), QPoint(cellEnd(i), y + height - 1), cells.at(i).second);
	return height;
}

int PrintSheet::drawTextRect(QPoint topLeft, QPoint bottomRight, const QString &content)
{
	const int x1 = topLeft.x() + 5, x2 = bottomRight.x() - 5;
	const int width = x2 - x1 + 1;
	const int height = cellHeight(topLeft, bottomRight, content);
	const QRect rect(x1, topLeft.y(), width, height);
	drawText(rect, content, wrapOption(Qt::AlignLeft | Qt::AlignVCenter));
	drawRect(QRect(QPoint(topLeft.x(), rect.top()), QPoint(bottomRight.x(), rect.bottom())));
	return height;
}

// Makes room for the caption and the box together, so they are not split between pages. Content of
// up to 25 px gets a 25 px text box but a frame 5 px shorter, which matches the 20 px table rows;
// taller content is framed in full.
void PrintSheet::customText(const QString &caption, const QString &content)
{
	const int x1 = left + 5, x2 = right - 1;
	const int height = std::max(25, textHeight(x2 - x1 + 1, content));
	newPage(height + 30);
	drawText(left + 3, top, caption);
	const QRect box(x1, top + 5, x2 - x1 + 1, height);
	drawText(box, content, wrapOption(Qt::AlignLeft | Qt::AlignVCenter));
	drawRect(QRect(QPoint(left, box.top()), QPoint(right - 1, height == 25 ? box.bottom() - 5 : box.bottom())));
	top += height + 20;
}
