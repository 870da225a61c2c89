#pragma once

#include <scrivo/Container.h>

#include <QtCore/QPointer>

class QWidget;

// Asks the user before the signature library sends a file to the online validation
// service Kalvo. The library asks on its own thread; the question is put on the GUI thread.
class ServiceConfirmation final : public scrivo::ContainerOpenCB
{
public:
	explicit ServiceConfirmation(QWidget *parent);
	~ServiceConfirmation() final;

	// True only when the service is reachable and the user agreed.
	bool validateOnline() const final;

private:
	QPointer<QWidget> m_parent;
};
