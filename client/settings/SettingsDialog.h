#pragma once

#include <QtWidgets/QDialog>

namespace scrivo { class Conf; }

// The program's settings window, opened by the main window on one of its pages.
class SettingsDialog : public QDialog
{
	Q_OBJECT
public:
	// parent is required: the dialog dims its window and centres itself on it.
	SettingsDialog(int page, QWidget *parent);
	~SettingsDialog() override;

	// Applies the stored proxy choice to the whole application: no proxy, the system's
	// proxy settings, or the manual proxy as the library configuration conf answers it.
	static void setApplicationProxy(const scrivo::Conf *conf);

Q_SIGNALS:
	void togglePrinting(bool enable);
};
