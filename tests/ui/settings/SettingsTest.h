#pragma once

// Shared pieces of the settings dialog's tests: the settings of both scopes, the test
// certificates, a central configuration and a look into the dialog's form.

#include "ConfigFixture.h"
#include "Settings.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QSettings>
#include <QtNetwork/QSslCertificate>
#include <QtWidgets/QWidget>

#include <cstdio>
#include <cstdlib>

namespace SettingsTest {

inline QSettings user() { return QSettings(QSettings::UserScope, Settings::organization(), Settings::application()); }
inline QSettings system() { return QSettings(QSettings::SystemScope, Settings::organization(), Settings::application()); }

// The form's widget of that type and name; a missing one ends the test program.
template<class T = QWidget>
T *child(const QObject *dialog, const char *name)
{
	T *w = dialog->findChild<T*>(QLatin1String(name));
	if(!w)
	{
		std::fprintf(stderr, "no %s named %s\n", T::staticMetaObject.className(), name);
		std::abort();
	}
	return w;
}

// Writes the certificates of make-certs.py into folder; true when it worked. The scripts are
// read from QSCRIVO_TEST_DIR when set (as-unprivileged.sh points it at a copy the test's user
// can read), else from the source folder.
inline bool makeCerts(const QString &folder)
{
	const QString scripts = qEnvironmentVariable("QSCRIVO_TEST_DIR", QStringLiteral(QSCRIVO_TEST_DIR));
	return QProcess::execute(QStringLiteral("python3"), {scripts + QStringLiteral("/make-certs.py"), folder}) == 0;
}

inline QSslCertificate cert(const QString &folder, const QString &name)
{
	return QSslCertificate(ConfigFixture::readFile(folder + QLatin1Char('/') + name + QStringLiteral(".der")), QSsl::Der);
}

inline QByteArray base64(const QSslCertificate &c)
{
	return c.toDer().toBase64();
}

} // namespace SettingsTest
