#pragma once

#include "CryptoDoc.h"

#include <arca/MultiDataConsumer.h>

// Collects the files a decryption delivers: in memory while they fit into the budget, else
// in temporary files. A temporary file is closed once its file is complete and opened again
// only to be read, so that any number of files can be held. The files stay here until the
// caller takes them after the reader reported success; whatever is left is deleted with the
// consumer.
class TempListConsumer final : public libarca::MultiDataConsumer
{
public:
	// Bytes of decrypted files held in memory at most, all files together.
	static constexpr qint64 memoryLimit = 524288000;

	// The budget is memoryLimit, or QSCRIVO_DECRYPT_MEMORY_LIMIT bytes when that is set.
	TempListConsumer(): TempListConsumer(defaultBudget()) {}
	explicit TempListConsumer(qint64 budget): budget(budget) {}
	static qint64 defaultBudget();

	libarca::result_t open(const std::string &name, int64_t size) final;
	using DataConsumer::write;
	libarca::result_t write(const uint8_t *src, size_t size) final;
	// Ends the last file: a temporary file is written out and closed.
	libarca::result_t close() final;
	bool isError() final;
	std::string errorText(libarca::result_t code) final;

	// Why a file could not be kept in the temporary folder: the file or folder and the
	// system's reason. Empty while nothing failed there.
	QString failure() const { return error; }
	// The folder where files over the budget go.
	static QString folder();

	const std::vector<CryptoDoc::File> &files() const { return records; }
	std::vector<CryptoDoc::File> takeFiles() { return std::move(records); }
	// The name a record gets for a name from the container.
	static std::string recordName(const std::string &name);

private:
	// A new temporary file, open for writing, or null (failure set).
	std::unique_ptr<QIODevice> temporaryFile();
	// Moves the last record's bytes from memory into a temporary file.
	bool spill();
	// Ends the last record; a temporary file is flushed and closed.
	bool finish();
	libarca::result_t fail(const QString &text);

	qint64 budget;
	qint64 inMemory = 0;
	std::vector<CryptoDoc::File> records;
	// The last record still takes bytes.
	bool writing = false;
	QString error;
};
