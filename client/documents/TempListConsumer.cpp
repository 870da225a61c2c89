/*
 * Turns a series of open, write and close calls into a list of file records, each backed by a
 * memory buffer or a temporary file. open picks the backing from the announced size, write moves a
 * record to disk when the budget would be exceeded, and finish, run by the next open or by close,
 * completes it. The first error is kept, and open, write and close refuse from then on.
 */
#include "TempListConsumer.h"

#include "FileDialog.h"

#include <QtCore/QBuffer>
#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QTemporaryFile>

namespace {

constexpr std::string_view paxPrefix = "./PaxHeaders.X/";

QString shown(const QString &path)
{
	return QDir::toNativeSeparators(path);
}

// A complete decrypted file kept on disk, closed: no descriptor is held for it (a closed
// QTemporaryFile keeps its own). The file goes with the object.
class KeptFile final : public QFile
{
public:
	using QFile::QFile;
	~KeptFile() final
	{
		close();
		remove();
	}
};

}

// Unset, negative or non-numeric values fall back to memoryLimit; 0 is accepted and keeps only
// empty files in memory.
qint64 TempListConsumer::defaultBudget()
{
	bool ok = false;
	const qint64 limit = qEnvironmentVariable("QSCRIVO_DECRYPT_MEMORY_LIMIT").toLongLong(&ok);
	return ok && limit >= 0 ? limit : memoryLimit;
}

std::string TempListConsumer::recordName(const std::string &name)
{
	std::string_view n = name;
	if(n.size() >= paxPrefix.size() && n.substr(0, paxPrefix.size()) == paxPrefix)
		n.remove_prefix(paxPrefix.size());
	// Never a folder, a separator or an empty name: the name may reach the file system.
	return FileDialog::safeName(QString::fromUtf8(n.data(), qsizetype(n.size()))).toStdString();
}

libarca::result_t TempListConsumer::fail(const QString &text)
{
	if(error.isEmpty())
		error = text;
	writing = false;
	return libarca::OUTPUT_ERROR;
}

QString TempListConsumer::folder()
{
	// Empty when TMPDIR names a folder that does not exist.
	const QString temp = QDir::tempPath();
	return temp.isEmpty() ? qEnvironmentVariable("TMPDIR") : temp;
}

std::unique_ptr<QIODevice> TempListConsumer::temporaryFile()
{
	// With an empty path the template below would start with "/" and name the root folder.
	if(QDir::tempPath().isEmpty())
	{
		fail(QStringLiteral("The temporary folder %1 does not exist").arg(shown(folder())));
		return {};
	}
	auto file = std::make_unique<QTemporaryFile>(
		QDir::tempPath() + QLatin1Char('/') + QCoreApplication::applicationName() + QStringLiteral(".XXXXXX"));
	if(file->open())
		return file;
	fail(QStringLiteral("Cannot create a file in the folder %1: %2").arg(shown(folder()), file->errorString()));
	return {};
}

bool TempListConsumer::finish()
{
	if(!writing)
		return true;
	writing = false;
	CryptoDoc::File &record = records.back();
	auto *file = qobject_cast<QTemporaryFile*>(record.device.get());
	if(!file)
		return true;
	if(!file->flush())
	{
		fail(QStringLiteral("Cannot write %1: %2").arg(shown(file->fileName()), file->errorString()));
		return false;
	}
	// The file is read again through its name.
	file->setAutoRemove(false);
	// Order matters: the name is read before the assignment below destroys the QTemporaryFile.
	// With auto-removal off the file survives that, and KeptFile takes over deleting it.
	record.path = file->fileName();
	record.device = std::make_unique<KeptFile>(record.path);
	return true;
}

libarca::result_t TempListConsumer::open(const std::string &name, int64_t size)
{
	if(!error.isEmpty() || !finish())
		return libarca::OUTPUT_ERROR;
	CryptoDoc::File record;
	record.name = recordName(name);
	record.mime = "application/octet-stream";
	// A negative size, such as the -1 that Arca1Reader::decrypt passes for a single file, goes to
	// disk. So does a size over what is left: with a budget of 100 and 60 in memory, 40 stays in
	// memory and 41 does not.
	if(size >= 0 && size <= budget - inMemory)
	{
		auto buffer = std::make_unique<QBuffer>();
		buffer->open(QIODevice::ReadWrite);
		record.device = std::move(buffer);
	}
	else if(!(record.device = temporaryFile()))
		return libarca::OUTPUT_ERROR;
	records.push_back(std::move(record));
	writing = true;
	return libarca::OK;
}

bool TempListConsumer::spill()
{
	CryptoDoc::File &record = records.back();
	auto *buffer = qobject_cast<QBuffer*>(record.device.get());
	std::unique_ptr<QIODevice> file = temporaryFile();
	if(!file)
		return false;
	auto *temp = static_cast<QTemporaryFile*>(file.get());
	const QByteArray &data = buffer->buffer();
	for(qint64 done = 0; done < data.size();)
	{
		const qint64 n = file->write(data.constData() + done, data.size() - done);
		if(n <= 0)
		{
			fail(QStringLiteral("Cannot write %1: %2").arg(shown(temp->fileName()), file->errorString()));
			return false;
		}
		done += n;
	}
	// data refers into the buffer that record.device owns, so its size is taken off before the
	// assignment frees it.
	inMemory -= data.size();
	record.device = std::move(file);
	return true;
}

libarca::result_t TempListConsumer::write(const uint8_t *src, size_t size)
{
	if(!writing)
		return libarca::OUTPUT_ERROR;
	CryptoDoc::File &record = records.back();
	// inMemory already counts this record's earlier bytes. With a budget of 100, 90 in memory and
	// 30 of them from this record, a write of 20 moves the 30 to disk, leaves 60 counted and
	// appends the 20 to the file.
	const bool inBuffer = qobject_cast<QBuffer*>(record.device.get());
	// The announced size is the sender's word: memory is bounded by what arrives.
	if(inBuffer && qint64(size) > budget - inMemory && !spill())
		return libarca::OUTPUT_ERROR;
	// Fetched only now, since spill may have replaced the device.
	QIODevice *device = record.device.get();
	// A disk that fills up takes part of a write first; the next attempt tells why.
	for(qint64 done = 0; done < qint64(size);)
	{
		const qint64 n = device->write(reinterpret_cast<const char*>(src) + done, qint64(size) - done);
		if(n <= 0)
		{
			if(auto *file = qobject_cast<QFile*>(device))
				return fail(QStringLiteral("Cannot write %1: %2").arg(shown(file->fileName()), file->errorString()));
			return fail(QStringLiteral("Cannot keep %1 in memory").arg(QString::fromStdString(record.name)));
		}
		done += n;
	}
	record.size += qint64(size);
	if(qobject_cast<QBuffer*>(device))
		inMemory += qint64(size);
	return libarca::result_t(size);
}

libarca::result_t TempListConsumer::close()
{
	if(records.empty() || !error.isEmpty())
		return libarca::OUTPUT_ERROR;
	return finish() ? libarca::OK : libarca::OUTPUT_ERROR;
}

bool TempListConsumer::isError()
{
	return !error.isEmpty();
}

std::string TempListConsumer::errorText(libarca::result_t code)
{
	return error.isEmpty() ? MultiDataConsumer::errorText(code) : error.toStdString();
}
