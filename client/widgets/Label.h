#pragma once

#include <QLabel>

// A label with a string property "label" that style sheets select on.
class Label : public QLabel
{
	Q_OBJECT
	Q_PROPERTY(QString label READ label WRITE setLabel)
public:
	explicit Label(QWidget *parent = nullptr);
	explicit Label(const QString &text, QWidget *parent = nullptr);
	~Label() override;

	QString label() const;
	void setLabel(const QString &label);

private:
	QString m_label;
};
