/*
 * Feeds a document's files to the container writer in list order. next moves to a file and sets
 * how many bytes remain, read counts them down, and the first failure is kept so that later next
 * and read calls return INPUT_ERROR.
 */
#include "StreamListSource.h"

#include <QtCore/QIODevice>

libarca::result_t StreamListSource::fail(const QString &text)
{
	error = text.toStdString();
	device = nullptr;
	opened.reset();
	return libarca::INPUT_ERROR;
}

libarca::result_t StreamListSource::fileCount()
{
	return libarca::result_t(files.size());
}

libarca::result_t StreamListSource::next(std::string &name, int64_t &size)
{
	device = nullptr;
	opened.reset();
	if(!error.empty())
		return libarca::INPUT_ERROR;
	if(++current >= qint64(files.size()))
	{
		// Held at the end so that further calls return END_OF_STREAM again and isEof stays true.
		current = qint64(files.size());
		return libarca::END_OF_STREAM;
	}
	const CryptoDoc::File &file = files[size_t(current)];
	QString text;
	device = file.openForReading(opened, &text);
	if(!device)
		return fail(text);
	name = file.name;
	size = file.size;
	left = file.size;
	return libarca::OK;
}

libarca::result_t StreamListSource::read(uint8_t *dst, size_t size)
{
	if(!error.empty())
		return libarca::INPUT_ERROR;
	if(!device || size == 0)
		return 0;
	// Never asks for more than the recorded size: with 10 bytes left and a 4096-byte buffer, 10
	// are requested. An empty file requests 0 and is still checked below.
	const qint64 n = device->read(reinterpret_cast<char*>(dst), qint64(std::min<quint64>(size, quint64(left))));
	if(n < 0)
		return fail(QStringLiteral("Cannot read %1: %2").arg(QString::fromStdString(files[size_t(current)].name),
			device->errorString()));
	left -= n;
	// The file must end exactly where its recorded size says.
	if((n == 0 && left > 0) || (left == 0 && (!device->atEnd() || device->size() != files[size_t(current)].size)))
		return fail(QStringLiteral("%1 was changed after it was added").arg(QString::fromStdString(files[size_t(current)].name)));
	return n;
}

bool StreamListSource::isError()
{
	return !error.empty() || (device && !device->isReadable());
}

bool StreamListSource::isEof()
{
	if(current >= qint64(files.size()))
		return true;
	return device && left == 0;
}

std::string StreamListSource::errorText(libarca::result_t code)
{
	return error.empty() ? MultiDataSource::errorText(code) : error;
}
