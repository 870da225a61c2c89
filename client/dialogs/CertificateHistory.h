#pragma once

#include "HistoryList.h"

#include <QDialog>

// "Latest used certificate": lists the remembered recipient certificates; the selected
// entries are handed back for new directory searches, or removed from the history.
class CertificateHistory : public QDialog
{
	Q_OBJECT
public:
	CertificateHistory(HistoryList &history, QWidget *parent = nullptr);
	~CertificateHistory() override;

	// The label of a stored history type.
	static QString typeLabel(const QString &type);
	// Saves history; when that fails and report is set, tells the user on parent.
	static bool save(const HistoryList &history, QWidget *parent, bool report = true);

Q_SIGNALS:
	void addSelectedCerts(const QList<HistoryCertData> &selectedCertData);

protected:
	void changeEvent(QEvent *event) override;

private:
	void fillView();
	QList<HistoryCertData> selectedItems() const;
	void updateButtons();
	void onAdd();
	void removeSelected();
	void retranslate();

	class Private;
	Private *d;
};
