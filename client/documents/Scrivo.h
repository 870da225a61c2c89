#pragma once

#include "ContainerState.h"

#include <QtCore/QDateTime>
#include <QtCore/QObject>
#include <QtCore/QStringList>

#include <memory>
#include <string>

namespace scrivo {
class Container;
class Exception;
class Signer;
}

class DocSignature;
class DocumentModel;
class QWidget;

// A text of the signature library (UTF-8) as the program shows it: NFC, without the
// direction-control characters.
QString fromStdString(const std::string &text);
// A library time "yyyy-MM-ddThh:mm:ssZ" in UTC; null for an empty or unreadable text.
QDateTime parseLibraryTime(const std::string &time);

// The open signature container: the library's container, its file list and the
// signatures with their verdicts. Long operations run on a worker thread while the GUI
// thread keeps serving events; every failure is reported by the document itself.
class Scrivo : public QObject
{
	Q_OBJECT
	Q_PROPERTY(torvik::qscrivo4::ContainerState state READ state NOTIFY stateChanged)
public:
	explicit Scrivo(QObject *parent = nullptr);
	~Scrivo() override;

	// A new empty container to be saved as file.
	static Scrivo *create(const QString &file, QObject *parent);

	// Opens file into this (new) document; false when it failed (already reported).
	bool open(const QString &file, QWidget *parent);
	// Saves to file (the current file when empty); asks for another place when the
	// file cannot be written.
	bool save(const QString &file = {});
	// Writes the container to file, replacing it only when complete; the document keeps
	// its file name.
	bool saveAs(const QString &file);
	bool sign(const QString &city, const QString &state, const QString &zip,
		const QString &country, const QString &role, scrivo::Signer *signer);
	// Extends the signatures' validity with the application's signer: in place, or by
	// wrapping the file into a new time-stamped container.
	bool extend();
	bool removeSignature(unsigned int index);

	// Shows title and text (or "Container is not open") and answers true when no
	// container is held or failed is set.
	bool isError(bool failed, const QString &title, const QString &text) const;
	bool isCades() const;
	bool isPDF() const;
	bool isSupported() const;

	torvik::qscrivo4::ContainerState state() const;
	QList<DocSignature> signatures() const;
	QList<DocSignature> timestamps() const;
	// What the library found wrong with the container itself (of the wrapper first), such as
	// a misplaced mimetype entry; empty for a sound container.
	QStringList containerWarnings() const;
	QString fileName() const;
	// A new name for a document not yet written (nothing is moved on disk).
	void setFileName(const QString &file);
	// The file this document was opened from or last written to; empty while it was never
	// written (a new container, whatever its name points at).
	QString storedFile() const;
	bool isModified() const;
	DocumentModel *documentModel() const;
	// The shown library container (the inner one of a wrapped file); null when none.
	const scrivo::Container *container() const;
	// The shown container's media type; empty when none.
	QString mediaType() const;

	// One line "file:line message" per exception of the chain, depth first; code is set
	// to the last decisive code met.
	static QStringList parseException(const scrivo::Exception &e, int &code);
	// The message dialog for a library failure: a text chosen by the decisive code and the
	// chain as details; nothing for a cancelled PIN entry.
	static void showLibraryError(const QString &title, const scrivo::Exception &e);

Q_SIGNALS:
	void stateChanged(torvik::qscrivo4::ContainerState state);

private:
	QWidget *parentWidget() const;
	std::shared_ptr<scrivo::Container> shown() const;
	void setModified();

	class Private;
	std::unique_ptr<Private> d;
	friend class SDocumentModel;
};
