#pragma once

#include <QObject>

namespace torvik::qscrivo4 {
Q_NAMESPACE

// State of the open document, as pages and rows follow it.
enum ContainerState : quint8 {
	SigDraft = 2,
	SigUnsigned = 4,
	SigSigned = 8,
	CryptoPlain = 16,
	CryptoEncrypted = 32,
};
Q_ENUM_NS(ContainerState)

} // namespace torvik::qscrivo4
