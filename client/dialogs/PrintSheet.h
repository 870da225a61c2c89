#pragma once

#include <QCoreApplication>
#include <QPainter>

class DocSignature;
class DocumentModel;
class QPrinter;
class Scrivo;

// Paints the validity confirmation sheet of a signature container onto a printer: the
// files with their sizes, each signature with its signer, verdict, role, place,
// certificate and hash, a notes box and the disclaimer. Everything is painted by the
// constructor.
class PrintSheet : public QPainter
{
	Q_DECLARE_TR_FUNCTIONS(PrintSheet)
public:
	// The container's files and signatures (not the time-stamps of a wrapping container).
	PrintSheet(Scrivo *doc, QPrinter *printer);
	PrintSheet(DocumentModel *files, const QList<DocSignature> &signatures, QPrinter *printer);

	// A file size as the sheet prints it ("1.0 MB", "1 KB", "1023 B").
	static QString sizeText(quint64 size);

private:
	void newPage(int height);
	int drawTextRect(QPoint topLeft, QPoint bottomRight, const QString &text);
	// The height drawTextRect gives the cell.
	int cellHeight(QPoint topLeft, QPoint bottomRight, const QString &text);
	// One table row at y: each cell spans from its x to the next cell's x - 1 (the last one to
	// the row's end) and all take the height of the tallest, at least minHeight. Returns it.
	int drawRow(int y, const QList<QPair<int, QString>> &cells, int end, int minHeight);
	void customText(const QString &caption, const QString &text);
	void heading(const QString &text);
	int textHeight(int width, const QString &text);

	int left = 0;
	int right = 0;
	int margin = 0;
	int top = 0;
	int bottom = 0;
	int pageTop = 0;
	QPrinter *printer = nullptr;
	QFont text, title, head;
	QPen normal, bold, dotted;
};
