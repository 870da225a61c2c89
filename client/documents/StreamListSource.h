#pragma once

#include "CryptoDoc.h"

#include <arca/MultiDataSource.h>

// The files of a document as the encrypted-container writer reads them, one after the other.
// A file added from disk is opened when its turn comes and must still have the size it was
// added with.
class StreamListSource final : public libarca::MultiDataSource
{
public:
	explicit StreamListSource(const std::vector<CryptoDoc::File> &files): files(files) {}

	libarca::result_t read(uint8_t *dst, size_t size) final;
	bool isError() final;
	bool isEof() final;
	std::string errorText(libarca::result_t code) final;
	libarca::result_t fileCount() final;
	libarca::result_t next(std::string &name, int64_t &size) final;

private:
	libarca::result_t fail(const QString &text);

	const std::vector<CryptoDoc::File> &files;
	qint64 current = -1;
	QIODevice *device = nullptr;
	std::unique_ptr<QIODevice> opened;
	qint64 left = 0;
	std::string error;
};
