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

	torvik::qscrivo4::ContainerState state() const;
	QString fileName() const;
	// A new name for a document not yet written (nothing is moved on disk).
	void setFileName(const QString &file);
	bool isModified() const;

	// One line "file:line message" per exception of the chain, depth first; code is set
	// to the last decisive code met.
	static QStringList parseException(const scrivo::Exception &e, int &code);
	// The message dialog for a library failure: a text chosen by the decisive code and the
	// chain as details; nothing for a cancelled PIN entry.
	static void showLibraryError(const QString &title, const scrivo::Exception &e);

Q_SIGNALS:
	void stateChanged(torvik::qscrivo4::ContainerState state);

private:
	class Private;
	std::unique_ptr<Private> d;
};
