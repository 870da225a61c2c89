#pragma once

#include "QSmartCardData.h"

#include <QtWidgets/QDialog>

#include <memory>

class LineEdit;
class QLabel;
class QPushButton;
class QRegularExpressionValidator;
class QSslCertificate;
class QVBoxLayout;

// Style sheet shared by the PIN dialogs, for the dialog named objectName.
QString pinDialogStyle(const QString &objectName);
// The placeholder colour of the PIN dialogs' fields (style sheets cannot set it).
void setPlaceholderColour(QWidget *field);

// Asks for PIN1 or PIN2, or stands on the screen while the code is typed on the reader.
class PinPopup final: public QDialog
{
	Q_OBJECT
public:
	enum PinFlags
	{
		PinCountLowFlag = 0x02,
		PinFinalTryFlag = 0x04,
		PinLockedFlag = 0x08,
		PinpadFlag = 0x10,
		PinpadChangeFlag = 0x20,
	};

	PinPopup(QSmartCardData::PinType type, PinFlags flags, const QSslCertificate &cert,
		QWidget *parent = nullptr, const QString &text = {});
	~PinPopup() final;

	void setPinLen(unsigned long minLen, unsigned long maxLen = 12);
	QString pin() const;
	// Empties the PIN field (the caller wipes the text it took with pin()).
	void clearPin();
	void reject() final;

signals:
	void startTimer();

protected:
	void changeEvent(QEvent *event) final;

private:
	void retranslate();

	LineEdit *m_pin = nullptr;
	QRegularExpressionValidator *m_regexp = nullptr;
	bool isPinPad = false;

	class Private;
	std::unique_ptr<Private> d;
};
