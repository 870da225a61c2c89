#pragma once

#include <QtCore/QMetaType>

namespace torvik::qscrivo4 {

// What a container page asks the main window to do (code 3 is never sent).
enum Actions : quint8 {
	CloseContainer = 0,
	CancelContainer = 1,
	ConvertContainer = 2,
	EncryptContainer = 4,
	EncryptionDone = 5,
	DecryptWithCard = 6,
	DecryptWithToken = 7,
	DecryptionDone = 8,
	SignWithCard = 9,
	SignWithMobileId = 10,
	SignWithSmartId = 11,
	SignWithSeal = 12,
	ClearSignatureWarnings = 13,
	ClearCryptoWarnings = 14,
	EncryptLongTerm = 15,
};

} // namespace torvik::qscrivo4

Q_DECLARE_METATYPE(torvik::qscrivo4::Actions)
