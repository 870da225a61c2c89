/*
 * Decides whether the signature library may transmit a file for online validation. validateOnline
 * first tests the connection, then has the GUI thread either report a failed connection or put the
 * question, and hands the library one yes or no. The parent widget is read only inside that GUI
 * call.
 */
#include "ServiceConfirmation.h"

#include "ApplicationServices.h"
#include "CheckConnection.h"
#include "Configuration.h"
#include "GuiThread.h"
#include "WarningDialog.h"

#include <QtCore/QCoreApplication>

namespace {

QUrl centralConfigurationUrl()
{
	// Without an ApplicationServices instance or its configuration, the address of the standard
	// source serves instead.
	auto *app = qobject_cast<ApplicationServices*>(QCoreApplication::instance());
	return app && app->conf() ? app->conf()->url() : Configuration::Source::standard().url;
}

} // namespace

ServiceConfirmation::ServiceConfirmation(QWidget *parent)
	: m_parent(parent)
{}

ServiceConfirmation::~ServiceConfirmation() = default;

bool ServiceConfirmation::validateOnline() const
{
	// Checked before the GUI call, so that waiting for the network is not part of it.
	const bool reachable = CheckConnection().check(centralConfigurationUrl());
	const std::optional<bool> answer = GuiThread::call([this, reachable] {
		if(!reachable)
		{
			WarningDialog::create(m_parent)
				->withTitle(QCoreApplication::translate("Scrivo", "Connecting to Kalvo server failed!"))
				->withText(QCoreApplication::translate("Scrivo", "Please check your internet connection and network settings."))
				->open();
			return false;
		}
		return WarningDialog::create(m_parent)
			->withTitle(QCoreApplication::translate("Scrivo", "Send document to Kalvo"))
			->withText(QCoreApplication::translate("Scrivo", "This type of signed document will be transmitted to the Digital Signature Validation Service Kalvo "
				"to verify the validity of the digital signature. Read more information about transmitted data to Digital "
				"Signature Validation service from <a href=\"https://www.id.torvik.example/en/article/data-protection-kalvo\">here</a>."
				"<br />Do you want to continue?"))
			->setCancelText(WarningDialog::Cancel)
			->addButton(WarningDialog::Yes, 0x4000)
			->exec() == 0x4000;
	});
	// An empty answer, when the call gave no result, counts as a refusal.
	return answer.value_or(false);
}
