#include "TempListConsumer.h"

#include "FileDialog.h"

#include <QtCore/QBuffer>
#include <QtCore/QTemporaryFile>

namespace {

constexpr std::string_view paxPrefix = "./PaxHeaders.X/";

std::unique_ptr<QIODevice> temporaryFile()
{
	auto file = std::make_unique<QTemporaryFile>();
	file->open();
	return file;
}

}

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

libarca::result_t TempListConsumer::open(const std::string &name, int64_t size)
{
	CryptoDoc::File record;
	record.name = recordName(name);
	record.mime = "application/octet-stream";
	if(size >= 0 && size <= budget - inMemory)
	{
		auto buffer = std::make_unique<QBuffer>();
		buffer->open(QIODevice::ReadWrite);
		record.device = std::move(buffer);
	}
	else
		record.device = temporaryFile();
	records.push_back(std::move(record));
	return libarca::OK;
}

bool TempListConsumer::writable() const
{
	return !records.empty() && records.back().device && records.back().device->isWritable();
}

bool TempListConsumer::spill()
{
	CryptoDoc::File &record = records.back();
	auto *buffer = qobject_cast<QBuffer*>(record.device.get());
	std::unique_ptr<QIODevice> file = temporaryFile();
	QByteArray &data = buffer->buffer();
	const bool ok = file->isWritable() && file->write(data) == data.size();
	inMemory -= data.size();
	record.device = std::move(file);
	return ok;
}

libarca::result_t TempListConsumer::write(const uint8_t *src, size_t size)
{
	if(!writable())
		return libarca::OUTPUT_ERROR;
	CryptoDoc::File &record = records.back();
	// The announced size is the sender's word: memory is bounded by what arrives.
	if(qobject_cast<QBuffer*>(record.device.get()) && qint64(size) > budget - inMemory && !spill())
		return libarca::OUTPUT_ERROR;
	const qint64 n = record.device->write(reinterpret_cast<const char*>(src), qint64(size));
	if(n == qint64(size))
	{
		record.size += n;
		if(qobject_cast<QBuffer*>(record.device.get()))
			inMemory += n;
	}
	return n;
}

libarca::result_t TempListConsumer::close()
{
	return writable() ? libarca::OK : libarca::OUTPUT_ERROR;
}

bool TempListConsumer::isError()
{
	return !records.empty() && !writable();
}
