#pragma once

#include <QtNetwork/QNetworkAccessManager>

// A network access manager that aborts every reply larger than 1 MiB; the reply then
// finishes with QNetworkReply::OperationCanceledError.
class LimitedNAM : public QNetworkAccessManager
{
	Q_OBJECT
public:
	static constexpr qint64 Limit = 1024 * 1024;

	using QNetworkAccessManager::QNetworkAccessManager;

protected:
	QNetworkReply *createRequest(Operation op, const QNetworkRequest &request, QIODevice *outgoingData) override;
};
