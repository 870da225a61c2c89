#pragma once

#include <QtWidgets/QDialog>

class QAbstractButton;
namespace Ui { class FirstRun; }

// The first-run introduction: a language page, an overview and one page each on signing,
// encryption and the identity card, with pictures in the chosen language.
class FirstRun : public QDialog
{
	Q_OBJECT
public:
	explicit FirstRun(QWidget *parent = nullptr);
	~FirstRun() override;

Q_SIGNALS:
	// "en" or "xq"; the receiver applies and stores the language before it returns.
	void langChanged(const QString &lang);

protected:
	void keyPressEvent(QKeyEvent *event) override;

private:
	void navigate(QAbstractButton *button);
	void languageSelected(int index);
	void loadImages();

	Ui::FirstRun *ui;
};
