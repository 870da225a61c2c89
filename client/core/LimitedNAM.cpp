#include "LimitedNAM.h"

#include <QtNetwork/QNetworkReply>

QNetworkReply *LimitedNAM::createRequest(Operation op, const QNetworkRequest &request, QIODevice *outgoingData)
{
	QNetworkRequest req = request;
	req.setDecompressedSafetyCheckThreshold(Limit);
	QNetworkReply *reply = QNetworkAccessManager::createRequest(op, req, outgoingData);
	// No cap on the read buffer: a capped buffer stalls a reply just over the limit while
	// its reader waits for the end, and then no check below ever fires. The checks bound
	// the buffer to the limit plus one network chunk.
	reply->setReadBufferSize(0);
	auto abortIf = [reply](bool over) {
		if(over && reply->isRunning())
			reply->abort();
	};
	connect(reply, &QNetworkReply::metaDataChanged, reply, [reply, abortIf] {
		const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
		abortIf(length.isValid() && length.toLongLong() > Limit);
	});
	connect(reply, &QNetworkReply::readyRead, reply, [reply, abortIf] {
		abortIf(reply->bytesAvailable() > Limit);
	});
	connect(reply, &QNetworkReply::downloadProgress, reply, [abortIf](qint64 received, qint64 total) {
		abortIf(received > Limit || total > Limit);
	});
	return reply;
}
