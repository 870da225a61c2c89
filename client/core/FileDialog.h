#pragma once

#include <QFileDialog>

// Open and save dialogs that remember the last folder, and file-name functions.
// All operations are static.
class FileDialog : public QFileDialog
{
	Q_OBJECT
public:
	FileDialog() = delete;

	// Unicode NFC without the direction-control characters.
	static QString normalized(const QString &text);
	// The file-name part of path, safe to create in a folder: no separator, no
	// control character, never empty, "." or "..".
	static QString safeName(const QString &path);
	static bool fileIsWritable(const QString &path);
	// Whether two paths name the same file (links resolved when both exist).
	static bool samePath(const QString &a, const QString &b);
	// A free hidden name beside target, for writing a file that replaces target when complete.
	static QString partName(const QString &target);
	// Moves from to the path to, replacing a file there only when the move is complete.
	static bool replaceFile(const QString &from, const QString &to);
	static bool isSignedPDF(const QString &path);
	static QString setLastPath(const QString &path);
	static QString lastPath();
	// The folder a dialog opens in for path: path itself, or its nearest existing parent when
	// it is gone (a missing folder would be proposed as a file name); the home folder when
	// none exists.
	static QString existingFolder(const QString &path);

	static QString getOpenFileName(QWidget *parent = nullptr, const QString &caption = {},
		const QString &dir = {}, const QString &filter = {}, Options options = {});
	static QStringList getOpenFileNames(QWidget *parent = nullptr, const QString &caption = {},
		const QString &dir = {}, const QString &filter = {}, Options options = {});
	static QString getSaveFileName(QWidget *parent = nullptr, const QString &caption = {},
		const QString &file = {}, const QString &filter = {});
	// A path for a new container made from file. It never is file itself and nothing
	// is removed here: when the path names an existing file (the user agreed to replace
	// it), the caller replaces it only once the new container is complete.
	static QString createNewFileName(const QString &file, bool signature, QWidget *parent = nullptr);

private:
	static QString askSaveFileName(QWidget *parent, const QString &caption, const QString &file,
		const QString &filter, const QString &source);
};
