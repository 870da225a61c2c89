/*
 * Wraps the file dialogs and keeps the path helpers they rely on. Names for new files go through
 * askSaveFileName, which asks again until the choice differs from the source and can be written,
 * or the user cancels. Accepted choices update the last folder in Settings, where later dialogs
 * start if the caller names none. Separately, replaceFile moves a finished file over a target by
 * renaming, going through a partName copy when the two are on different file systems.
 */
#include "FileDialog.h"

#include "Settings.h"
#include "WarningDialog.h"

#include <QByteArrayMatcher>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <array>
#include <cerrno>
#include <cstdio>

namespace {

constexpr std::array<char16_t, 5> directionMarks {0x200E, 0x200F, 0x202A, 0x202B, 0x202E};

} // namespace

bool FileDialog::samePath(const QString &a, const QString &b)
{
	if(a.isEmpty() || b.isEmpty())
		return false;
	// Canonical paths resolve links, but are empty for a missing file, so unless both exist the
	// cleaned absolute paths are compared as text.
	QFileInfo fa(a), fb(b);
	if(fa.exists() && fb.exists())
		return fa.canonicalFilePath() == fb.canonicalFilePath();
	return QDir::cleanPath(fa.absoluteFilePath()) == QDir::cleanPath(fb.absoluteFilePath());
}

QString FileDialog::partName(const QString &target)
{
	const QFileInfo info(target);
	QString path;
	// Only picks a free name in the target's folder and creates nothing. exists() follows links
	// and is false for a dangling one, hence the separate isSymLink() test.
	do {
		path = info.absoluteDir().filePath(QStringLiteral(".%1.%2.part")
			.arg(info.fileName(), QString::number(QRandomGenerator::global()->generate(), 36)));
	} while(QFileInfo::exists(path) || QFileInfo(path).isSymLink());
	return path;
}

bool FileDialog::replaceFile(const QString &from, const QString &to)
{
	const QByteArray source = QFile::encodeName(from), target = QFile::encodeName(to);
	if(std::rename(source.constData(), target.constData()) == 0)
		return true;
	// Read errno before any other call can change it. Only a move between file systems is worth a
	// copy; other errors would remain.
	if(errno != EXDEV)
		return false;
	// Another file system: a complete copy beside the target first.
	const QString part = partName(to);
	if(!QFile::copy(from, part))
	{
		QFile::remove(part);
		return false;
	}
	// The copy shares the target's folder, so this rename needs no further copying. Until it
	// succeeds the old target is untouched, and a failure removes just the copy.
	if(std::rename(QFile::encodeName(part).constData(), target.constData()) != 0)
	{
		QFile::remove(part);
		return false;
	}
	QFile::remove(from);
	return true;
}

QString FileDialog::normalized(const QString &text)
{
	// Composes characters, so "e" plus a combining acute becomes one code point, then drops the
	// direction marks, which are invisible in a name.
	QString result = text.normalized(QString::NormalizationForm_C);
	for(char16_t mark : directionMarks)
		result.remove(QChar(mark));
	return result;
}

QString FileDialog::safeName(const QString &path)
{
	// Without a slash lastIndexOf() gives -1 and the whole text is kept. "docs/" leaves an empty
	// name and ends as "_", while ".." ends as "__".
	QString name = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
	for(QChar &c : name)
	{
		if(c == QLatin1Char('\\') || c == QLatin1Char('/') || c.category() == QChar::Other_Control)
			c = QLatin1Char('_');
	}
	if(name.isEmpty())
		return QStringLiteral("_");
	if(name == QLatin1String(".") || name == QLatin1String(".."))
		name.fill(QLatin1Char('_'));
	return name;
}

bool FileDialog::fileIsWritable(const QString &path)
{
	const QFileInfo info(path);
	// A dangling link counts as existing: the probe never removes what it did not create.
	const bool existed = info.exists() || info.isSymLink();
	QFile f(path);
	// Append keeps the content of an existing file, which WriteOnly alone would truncate. A
	// missing file is created by this probe and removed again below.
	const bool result = f.open(QFile::WriteOnly | QFile::Append);
	f.close();
	if(result && !existed)
		f.remove();
	return result;
}

// A plain byte search: true means that a marker occurs in the file, not that a signature is valid.
bool FileDialog::isSignedPDF(const QString &path)
{
	if(!path.endsWith(QLatin1String("pdf"), Qt::CaseInsensitive))
		return false;
	QFile f(path);
	if(!f.open(QFile::ReadOnly))
		return false;
	static const std::array<QByteArray, 4> markers {
		QByteArrayLiteral("adbe.pkcs7.detached"), QByteArrayLiteral("adbe.pkcs7.sha1"),
		QByteArrayLiteral("adbe.x509.rsa_sha1"), QByteArrayLiteral("ETSI.CAdES.detached"),
	};
	// Bytes carried from one chunk to the next: the longest marker has 19, so 18 are kept. A
	// marker cut by a chunk border is then whole in the next window.
	qsizetype keep = 0;
	for(const QByteArray &m : markers)
		keep = std::max(keep, m.size() - 1);
	constexpr qint64 chunkSize = 1 << 16;
	QByteArray window;
	qint64 windowStart = 0; // file offset of window[0]
	while(true)
	{
		const QByteArray chunk = f.read(chunkSize);
		if(chunk.isEmpty())
			return false;
		window.append(chunk);
		for(const QByteArray &m : markers)
		{
			// A marker counts only after the first byte of the file.
			const qsizetype from = windowStart == 0 ? 1 : 0;
			if(window.indexOf(m, from) >= 0)
				return true;
		}
		if(window.size() > keep)
		{
			// After a full first chunk this is 65536 - 18 = 65518, and from then on the search
			// starts at index 0 of the window.
			windowStart += window.size() - keep;
			window = window.right(keep);
		}
	}
}

QString FileDialog::lastPath()
{
	return Settings::LAST_PATH.value();
}

// Returns its argument so that callers can wrap a dialog call; the empty path of a cancelled
// dialog leaves the setting alone.
QString FileDialog::setLastPath(const QString &path)
{
	if(!path.isEmpty())
		Settings::LAST_PATH.assign(QFileInfo(path).absolutePath());
	return path;
}

QString FileDialog::existingFolder(const QString &path)
{
	QString folder = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
	// Climbs to the nearest folder that exists, so a file path yields its folder. The root is its
	// own parent, which ends the climb with the home folder.
	while(!QFileInfo(folder).isDir())
	{
		const QString up = QFileInfo(folder).absolutePath();
		if(up == folder)
			return QDir::homePath();
		folder = up;
	}
	return folder;
}

QString FileDialog::getOpenFileName(QWidget *parent, const QString &caption, const QString &dir,
	const QString &filter, Options options)
{
	return setLastPath(QFileDialog::getOpenFileName(parent, caption,
		existingFolder(dir.isEmpty() ? lastPath() : dir), filter, nullptr, options));
}

QStringList FileDialog::getOpenFileNames(QWidget *parent, const QString &caption, const QString &dir,
	const QString &filter, Options options)
{
	const QStringList files = QFileDialog::getOpenFileNames(parent, caption,
		existingFolder(dir.isEmpty() ? lastPath() : dir), filter, nullptr, options);
	for(const QString &file : files)
		setLastPath(file);
	return files;
}

QString FileDialog::getSaveFileName(QWidget *parent, const QString &caption, const QString &file,
	const QString &filter)
{
	static const std::array<std::pair<QStringList, QString>, 9> filters {{
		{{QStringLiteral(".adoc")}, QStringLiteral("*.adoc")},
		{{QStringLiteral(".asice"), QStringLiteral(".sce")}, QStringLiteral("*.asice *.sce")},
		{{QStringLiteral(".asics"), QStringLiteral(".scs")}, QStringLiteral("*.asics *.scs")},
		{{QStringLiteral(".vsig")}, QStringLiteral("*.vsig")},
		{{QStringLiteral(".arca")}, QStringLiteral("*.arca")},
		{{QStringLiteral(".arca2")}, QStringLiteral("*.arca2")},
		{{QStringLiteral(".scrv")}, QStringLiteral("*.scrv")},
		{{QStringLiteral(".edoc")}, QStringLiteral("*.edoc")},
		{{QStringLiteral(".pdf")}, QStringLiteral("*.pdf")},
	}};
	QString f = filter;
	// A known ending replaces the caller's filter. The order of ".arca" and ".arca2" does not
	// matter, as "x.arca2" does not end with ".arca".
	for(const auto &[suffixes, patterns] : filters)
	{
		bool found = false;
		for(const QString &suffix : suffixes)
			found = found || file.endsWith(suffix, Qt::CaseInsensitive);
		if(found)
		{
			f = tr("Documents (%1)").arg(patterns);
			break;
		}
	}
	// An empty source equals no path in samePath(), so the replacement check never applies here.
	return askSaveFileName(parent, caption, file, f, {});
}

QString FileDialog::askSaveFileName(QWidget *parent, const QString &caption, const QString &file,
	const QString &filter, const QString &source)
{
	QString proposal = normalized(file);
	// A bare name is placed in the last used folder, or its nearest existing ancestor; an absolute
	// proposal stays as it is.
	if(!proposal.isEmpty() && QFileInfo(proposal).isRelative())
		proposal = QDir(existingFolder(lastPath())).filePath(proposal);
	while(true)
	{
		const QString path = QFileDialog::getSaveFileName(parent, caption, proposal, filter);
		if(path.isEmpty())
			return {};
		const QString folder = QDir::toNativeSeparators(QFileInfo(path).absolutePath());
		if(samePath(path, source))
		{
			WarningDialog::create(parent)
				->withTitle(tr("Failed to save file"))
				->withText(tr("The new file cannot replace the file %1 it is made from.")
					.arg(QFileInfo(path).fileName().toHtmlEscaped()))
				->exec();
			continue;
		}
		if(fileIsWritable(path))
			return setLastPath(path);
		WarningDialog::create(parent)
			->withTitle(tr("Failed to save file"))
			->withText(tr("You don't have sufficient privileges to write this file into folder %1")
				.arg(folder.toHtmlEscaped()))
			->exec();
	}
}

QString FileDialog::createNewFileName(const QString &file, bool signature, QWidget *parent)
{
	QString extension;
	QString type;
	if(signature)
	{
		extension = QStringLiteral(".asice");
		type = tr("signature container");
	}
	else
	{
		extension = Settings::ARCA2_DEFAULT.value() ? QStringLiteral(".arca2") : QStringLiteral(".arca");
		type = tr("crypto container");
	}
	QString capitalized = type;
	if(!capitalized.isEmpty())
		capitalized[0] = capitalized[0].toUpper();

	const QFileInfo info(normalized(file));
	const QString folder = info.absolutePath();
	// Cuts only the last suffix: "report.v2.pdf" gives "report.v2", and with the signature
	// extension "report.v2.asice".
	const QString base = info.completeBaseName();
	QString proposal = QDir::toNativeSeparators(folder + QLatin1Char('/') + base + extension);
	// A proposal equal to the source is numbered, as in "a (1).asice", and always shown to the
	// user. Any other that is free and writable is returned at once, without a dialog or a change
	// of the last folder.
	if(samePath(proposal, file))
	{
		// The source keeps its place: propose the first free name beside it.
		for(int i = 1; ; ++i)
		{
			proposal = QDir::toNativeSeparators(
				QStringLiteral("%1/%2 (%3)%4").arg(folder, base, QString::number(i), extension));
			if(!QFileInfo::exists(proposal))
				break;
		}
	}
	else if(!QFileInfo::exists(proposal) && fileIsWritable(proposal))
		return proposal;

	// Passing file as the source makes the dialog refuse it as the target.
	return askSaveFileName(parent, tr("Create %1").arg(type), proposal,
		QStringLiteral("%1 (*%2)").arg(capitalized, extension), file);
}
