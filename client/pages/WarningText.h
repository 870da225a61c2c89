#pragma once

#include <QtCore/QMetaType>

#include <functional>

// The kinds of warning bar (value 10 is not used).
enum WarningType : quint8 {
	NoWarning = 0,
	CertExpiredError = 1,
	CertExpiryWarning = 2,
	Pin1BlockedNewDocumentWarning = 3,
	Pin1BlockedNewCodesWarning = 4,
	Pin2BlockedNewDocumentWarning = 5,
	Pin2BlockedNewCodesWarning = 6,
	UnblockPin1Warning = 7,
	UnblockPin2Warning = 8,
	ChangePin2Warning = 9,
	ActivatePin2WithPukWarning = 11,
	ActivateCardWarning = 12,
	InvalidSignatureError = 13,
	InvalidTimestampError = 14,
	UnknownSignatureWarning = 15,
	UnknownTimestampWarning = 16,
	AsicsXadesWarning = 17,
	CadesWarning = 18,
	ScrvContainerWarning = 19,
	UnsupportedEncryptionWarning = 20,
	EmptyFileWarning = 21,
	ContainerWarning = 22,
};

// One warning for the warning bar: its kind, the count the plural texts show and the
// action of a bar without web link.
struct WarningText
{
	WarningText(WarningType type = NoWarning, int counter = 0): type(type), counter(counter) {}
	WarningText(WarningType type, std::function<void()> callback): type(type), callback(std::move(callback)) {}

	WarningType type = NoWarning;
	int counter = 0;
	std::function<void()> callback;
};

Q_DECLARE_METATYPE(WarningText)
