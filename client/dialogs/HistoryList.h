#pragma once

#include <QtCore/QList>
#include <QtCore/QString>

class QSslCertificate;

// One remembered recipient certificate: enough to find it again and to show it.
struct HistoryCertData
{
	QString CN;
	QString type;
	QString issuer;
	QString expireDate;

	bool operator==(const HistoryCertData &other) const
	{
		return CN == other.CN && type == other.type && issuer == other.issuer && expireDate == other.expireDate;
	}
	bool operator!=(const HistoryCertData &other) const { return !(*this == other); }
};

// The recipient certificates chosen before, in file order, and the file they live in.
class HistoryList : public QList<HistoryCertData>
{
public:
	// Remembers path and reads its entries; a missing or damaged file gives what could be read.
	void load(const QString &path);
	// Replaces the file with all storable entries; a failed write leaves the old file and
	// puts its cause in error.
	bool save(QString *error = nullptr) const;
	// Whether every field holds only characters that XML 1.0 can carry: an entry that
	// holds others (a control character in a name) stays in memory but out of the file.
	static bool isStorable(const HistoryCertData &entry);

	QString path;
};

// The history type of a certificate: "2" digital identity document, "1" e-seal,
// "0" identity card, "3" other.
QString historyTypeOf(const QSslCertificate &cert);
