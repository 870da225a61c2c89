#pragma once

#include <QLineEdit>

class QLabel;

// An input field with a string property "label" that style sheets select on;
// while it is "error" the field draws an error icon at its right end.
class LineEdit : public QLineEdit
{
	Q_OBJECT
	Q_PROPERTY(QString label READ label WRITE setLabel)
public:
	explicit LineEdit(QWidget *parent = nullptr);
	~LineEdit() override;

	QString label() const;
	void setLabel(const QString &label);

	// Where the error icon is drawn, in the field's coordinates.
	QRect errorIconRect() const;

protected:
	void paintEvent(QPaintEvent *event) override;

private:
	QString m_label;
};

// How showFieldError treats the focus policy of the error label.
enum class FieldErrorFocus {
	Switch, // the error label takes tab focus while it shows a text, else no focus
	Keep,   // the error label keeps its focus policy
};

// Marks the field as erroneous and shows text in the error label, or clears both
// when text is empty. The error label's text is plain text.
void showFieldError(LineEdit *field, QLabel *error, const QString &text,
	FieldErrorFocus focus = FieldErrorFocus::Switch);
