#pragma once

#include "ui_MobileProgress.h"

#include <scrivo/X509Cert.h>

#include <QtCore/QElapsedTimer>
#include <QtCore/QEventLoop>
#include <QtCore/QJsonObject>
#include <QtCore/QPointer>
#include <QtNetwork/QNetworkRequest>
#include <QtWidgets/QDialog>

#include <functional>
#include <memory>
#include <vector>

class LimitedNAM;
class QLoggingCategory;
class QNetworkReply;
class QTimeLine;
class QTimer;
class WaitDialogHider;

// What the Mobile-ID and Smart-ID signers share: the progress dialog with the control
// code and its bar, the relying party and service address, JSON requests with long
// polling, the error report and the wait for the user's confirmation in a local event
// loop on the GUI thread.
//
// The environment variable QSCRIVO_REMOTE_TIME_DIVISOR (an integer above 1, read only when
// set, meant for tests) divides the time line, the floor between status queries and the
// transfer time-outs.
class RemoteSession : public QDialog, public Ui::MobileProgress
{
	Q_OBJECT
public:
	enum Service : quint8 { MobileID, SmartID };
	enum Step : quint8 { NoStep, CertificateStep, SignatureStep };
	using Category = const QLoggingCategory &(*)();

	// barSeconds becomes the bar's maximum and the length of the time line.
	RemoteSession(Service service, Category category, int barSeconds, QWidget *parent);
	~RemoteSession() override;

	// The content of a JSON string holding text: quotation mark, reverse solidus and
	// control characters escaped, every UTF-16 unit from 128 up as "\u" and four
	// lower-case hexadecimal digits.
	static QByteArray escapeUnicode(const QString &text);
	// The indented UTF-8 body that build makes, with displayText put in where build placed
	// the marker it is given (a value found nowhere else in the body).
	static QByteArray jsonBody(const std::function<QJsonObject(const QString &marker)> &build,
		const QString &displayText = {});
	// An id handed out by a service that may stand in a URL path: not empty, not "." or
	// "..", only letters, digits, '.', '_' and '-'.
	static bool isServiceId(const QString &id);
	// text percent-encoded as one path segment.
	static QString pathSegment(const QString &text);
	// Masks the members that identify the user or carry keys and signatures.
	static QByteArray maskedForLog(const QByteArray &json);
	static int timeDivisor();

	void reject() override;
	void setVisible(bool visible) override;

	// Shows the access-settings message and returns false when the own relying-party UUID
	// is set but malformed or nil.
	bool checkRelyingParty();
	// The members "relyingPartyUUID" and "relyingPartyName" of every request body.
	QJsonObject relyingParty() const;
	// Starts a step: forgets the session and its pending query.
	void beginStep(Step next);
	// Starts the signature step for method and digest: the service's hash type ("SHA256",
	// ...) and the digest in Base64. Throws "Unsupported digest method" before any request
	// for a method the service cannot sign (ECDSA ones only when ecdsa is set).
	std::pair<QString, QString> beginSignature(const std::string &method, const std::vector<unsigned char> &digest, bool ecdsa);
	void post(const QString &path, const QString &logPath, const QByteArray &body);
	// The session's status query: at once when the previous one is at least the poll floor
	// ago (or there was none), else when it is.
	void queryStatus(const QString &path, const QString &logPath);
	// Stores the session id of a reply; false (after a report) when it is unusable.
	bool takeSessionId(const QJsonValue &id);
	// Store a certificate (Base64 DER) or a signature (Base64) and end the wait with 1;
	// false after a report.
	bool takeCertificate(const QJsonValue &base64);
	bool takeSignature(const QJsonValue &base64);
	// Shows the dialog after ms unless the wait ends or a report comes first.
	void showAfter(int ms);
	// Runs the wait loop: 1 a certificate or signature arrived, 0 a cancel or a closed
	// report, another value any other ending of the report.
	int wait();
	bool waitForCertificate();
	std::vector<unsigned char> waitForSignature();
	// The error report: ends the step, shows message (rich text) and details.
	void stop(const QString &message, const QString &details = {});
	void stopUnreadable();
	void setInfo(const char *source, bool withCode);
	static QString serviceText(const char *source);

	const Service service;
	const Category log;
	QTimeLine *timeLine = nullptr;
	LimitedNAM *nam = nullptr;
	QNetworkRequest request;
	QString sessionID;
	std::vector<unsigned char> signature;
	scrivo::X509Cert certificate;
	QEventLoop loop;
	bool custom = false;
	QString relyingPartyName, relyingPartyUUID, baseUrl;
	Step step = NoStep;

protected:
	void changeEvent(QEvent *event) override;
	virtual void handleReply(const QJsonObject &json) = 0;

private:
	void send(bool get, const QString &path, const QString &logPath, const QByteArray &body = {});
	void finished(QNetworkReply *reply);
	void reportNetworkError(QNetworkReply *reply);
	QString accessSettingsText() const;
	void endWait(int code);
	void abortRequest();

	QPointer<QNetworkReply> current;
	QTimer *requestTimer = nullptr;
	QTimer *pollTimer = nullptr;
	QPointer<QTimer> showTimer;
	QString pendingPath, pendingLogPath;
	QElapsedTimer lastQuery;
	std::unique_ptr<WaitDialogHider> hider;
	const char *infoSource = nullptr;
	bool infoWithCode = false;
};
