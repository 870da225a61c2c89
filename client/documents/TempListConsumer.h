#pragma once

#include "CryptoDoc.h"

#include <arca/MultiDataConsumer.h>

// Collects the files a decryption delivers: in memory while they fit into the budget, else
// in temporary files. The files stay here until the caller takes them after the reader
// reported success; whatever is left is deleted with the consumer.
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
	libarca::result_t close() final;
	bool isError() final;

	const std::vector<CryptoDoc::File> &files() const { return records; }
	std::vector<CryptoDoc::File> takeFiles() { return std::move(records); }
	// The name a record gets for a name from the container.
	static std::string recordName(const std::string &name);

private:
	bool writable() const;
	// Moves the last record's bytes from memory into a temporary file.
	bool spill();

	qint64 budget;
	qint64 inMemory = 0;
	std::vector<CryptoDoc::File> records;
};
