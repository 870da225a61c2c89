#pragma once

#include "StyledWidget.h"
#include "WarningText.h"

class QLabel;
class QToolButton;

// One warning bar: a text and an action link (a web page or the warning's callback).
// A press on the bar removes it, except for an empty-file warning.
class WarningItem : public StyledWidget
{
	Q_OBJECT
public:
	WarningItem(WarningText warning, QWidget *parent = nullptr);
	~WarningItem() override;

	WarningType type() const;
	int page() const;
	QString url() const;
	// Texts, web address, object name and page from the kind and counter.
	void lookupText();

protected:
	void mousePressEvent(QMouseEvent *event) override;
	void changeEvent(QEvent *event) override;

private:
	void onActionClicked();

	QLabel *m_text;
	QToolButton *m_action;
	WarningType m_type;
	int m_counter;
	std::function<void()> m_callback;
	QString m_url;
	quint8 m_page = 4;
};
