#pragma once

#include "WarningText.h"

#include <QtWidgets/QWidget>

class TokenData;

// A container page of the main window (the signature container and the encrypted
// container). It reports the user's decisions to the window, which decides.
class ContainerPage : public QWidget
{
	Q_OBJECT
public:
	explicit ContainerPage(QWidget *parent = nullptr);
	~ContainerPage() override;

public Q_SLOTS:
	// The current signing or authentication token of the card.
	void cardChanged(const TokenData &token);
	void togglePrinting(bool enable);

Q_SIGNALS:
	void action(int code, const QString &idCode = QString(), const QString &info2 = QString());
	void addFiles(const QStringList &files);
	void warning(const WarningText &warning);
};
