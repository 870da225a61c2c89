#pragma once

#include <QtCore/QDateTime>
#include <QtWidgets/QWidget>

#include <memory>

// The card holder's data on the identity-card page (or an e-seal's name, organisation,
// serial and country), with the document's expiry date.
class InfoStack : public QWidget
{
	Q_OBJECT
public:
	explicit InfoStack(QWidget *parent = nullptr);
	~InfoStack() override;

	int certType() const;
	void setCertType(int type);
	QDateTime expiry() const;
	void setExpiry(const QDateTime &expiry);
	void setTexts(const QString &givenNames, const QString &surname, const QString &personalCode,
		const QString &citizenship, const QString &document);

	using QWidget::update;
	// Redraws the expiry date and the captions from the stored values.
	void update();
	void clearData();

protected:
	void changeEvent(QEvent *event) override;

private:
	class Private;
	std::unique_ptr<Private> d;
};
