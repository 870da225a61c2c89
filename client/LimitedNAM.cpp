/*
 * Limits the size of network replies by aborting a running one as soon as its announced length,
 * its buffered data or its progress goes beyond Limit.
 */
#include "LimitedNAM.h"

#include <QtNetwork/QNetworkReply>

QNetworkReply *LimitedNAM::createRequest(Operation op, const QNetworkRequest &request, QIODevice *outgoingData)
{
	QNetworkRequest req = request;
	req.setDecompressedSafetyCheckThreshold(Limit);
	QNetworkReply *reply = QNetworkAccessManager::createRequest(op, req, outgoingData);
	// One byte above Limit, because with a buffer of exactly Limit bytes bytesAvailable() could
	// never exceed it and the readyRead check would not fire.
	reply->setReadBufferSize(Limit + 1);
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
	// Catches a body that is read as it arrives, where little stays buffered. An unknown total is
	// -1 and passes.
	connect(reply, &QNetworkReply::downloadProgress, reply, [abortIf](qint64 received, qint64 total) {
		abortIf(received > Limit || total > Limit);
	});
	return reply;
}
