#pragma once

#include <QValidator>

// Keeps the first run of ASCII digits of the text; everything else never enters.
class NumberValidator : public QValidator
{
	Q_OBJECT
public:
	explicit NumberValidator(QObject *parent = nullptr);
	~NumberValidator() override;

	State validate(QString &input, int &pos) const override;
};
