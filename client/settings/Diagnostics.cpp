/*
 * Builds the diagnostics report piece by piece as HTML. run collects each section in one string
 * and sends it through the update signal, with finished as the last signal; generalInfo writes its
 * larger section to whatever stream the caller passes. Helpers ask outside programs for package
 * versions and send commands to cards. A missing program, file or package shortens the report but
 * does not stop it. The work is synchronous, and a single wait for another program can block for
 * up to 30 seconds.
 */
#include "Diagnostics.h"

#include "ApplicationServices.h"
#include "Configuration.h"
#include "QPCSC.h"
#include "QPCSCReader.h"
#include "Settings.h"
#include "SystemInfo.h"

#include <scrivo/Conf.h>

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QJsonObject>
#include <QtCore/QLibraryInfo>
#include <QtCore/QLocale>
#include <QtCore/QLoggingCategory>
#include <QtCore/QProcess>
#include <QtCore/QRegularExpression>
#include <QtCore/QTextStream>
#include <QtNetwork/QSslCertificate>
#include <QtNetwork/QSslSocket>

#include <sys/utsname.h>


namespace {

QString esc(const QString &text)
{
	return text.toHtmlEscaped();
}

// Spaces in the literals are only for reading and are removed first: "00 B0" becomes the two bytes
// 0x00 0xB0.
QByteArray apdu(const char *hex)
{
	return QByteArray::fromHex(QByteArray(hex).replace(' ', ""));
}

// One application on the card: its selection, then its identity file.
void cardApplication(QTextStream &s, const QPCSCReader &reader, const char *label, const char *select, const char *path)
{
	const QPCSCReader::Result r = reader.transfer(apdu(select));
	// Written in hexadecimal whether or not the switch has a word for it: 0x6A82 gives "6a82 (Not
	// found)".
	s << label << ": " << QString::number(r.SW, 16);
	switch(r.SW)
	{
	case 0x9000: s << " (OK)"; break;
	case 0x6A81: s << " (Locked)"; break;
	case 0x6A82: s << " (Not found)"; break;
	default: break;
	}
	s << "<br />";
	// The status is already printed, so a failed selection ends the entry here. The file is read
	// only when both the selection and the path were accepted.
	if(r.SW != 0x9000 || reader.transfer(apdu(path)).SW != 0x9000)
		return;
	const QPCSCReader::Result id = reader.transfer(apdu("00 B0 00 00 00"));
	s << "ID - " << esc(QString::fromLatin1(id.data)) << "<br />";
}

}

// Asks dpkg-query about each name and turns to rpm only when dpkg-query cannot be started. One
// QProcess serves all names in turn. A package that is not found adds no entry, so positions in
// the result need not match those in names.
QStringList packageVersion(const QStringList &names, bool withName)
{
	QStringList result;
	QProcess p;
	for(const QString &name : names)
	{
		p.start(QStringLiteral("dpkg-query"), { QStringLiteral("-W"), QStringLiteral("-f=${Version}"), name });
		if(!p.waitForStarted(30000) && p.error() == QProcess::FailedToStart)
		{
			p.start(QStringLiteral("rpm"), { QStringLiteral("-q"), QStringLiteral("--qf"), QStringLiteral("%{VERSION}"), name });
			p.waitForStarted(30000);
		}
		p.waitForFinished(30000);
		if(p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
			continue;
		const QString version = QString::fromLocal8Bit(p.readAllStandardOutput()).trimmed();
		// Covers a run without output, such as when neither program could be started.
		if(version.isEmpty())
			continue;
		result.append(withName ? QStringLiteral("%1 (%2)").arg(name, version) : version);
	}
	return result;
}

Diagnostics::Diagnostics() = default;

void Diagnostics::run()
{
	QString info;
	QTextStream s(&info);
	// Clearing the string after each signal makes the next fragment start empty, so receivers must
	// put the fragments together in order.
	auto emitFragment = [this, &info, &s] {
		s.flush();
		Q_EMIT update(info);
		info.clear();
	};

	const QLocale system = QLocale::system();
	s << "<b>" << tr("Locale:") << "</b> "
		<< (system.language() == QLocale::C ? QStringLiteral("English/United States") : QLocale::languageToString(system.language()));
	QString ctype = qEnvironmentVariable("LC_CTYPE");
	// LC_CTYPE takes precedence over LANG; with both empty the part after the slash is left out.
	if(ctype.isEmpty())
		ctype = qEnvironmentVariable("LANG");
	if(!ctype.isEmpty())
		s << " / " << esc(ctype);
	s << "<br /><br />";
	emitFragment();

	const QStringList base = packageVersion({ QStringLiteral("torvik-id-software") }, false);
	if(!base.isEmpty())
		s << "<b>" << tr("Base version:") << "</b> " << esc(base.constFirst()) << "<br />";
	s << "<b>" << tr("Application version:") << "</b> " << QCoreApplication::applicationVersion()
		<< " (" << QSysInfo::WordSize << " bit)<br />";
	emitFragment();

	s << "<b>" << tr("OS:") << "</b> " << esc(applicationOs()) << "<br />";
	QFile cpuinfo(QStringLiteral("/proc/cpuinfo"));
	if(cpuinfo.open(QFile::ReadOnly))
	{
		// With greediness inverted the first .* stops at the first ": ", so a model name with a
		// colon of its own is captured whole: "model name : A: B" gives "A: B". Only the first
		// matching line is used, so further processors are not listed.
		QRegularExpression re(QStringLiteral("model name.*\\: (.*)\n"), QRegularExpression::InvertedGreedinessOption);
		const QRegularExpressionMatch m = re.match(QString::fromLocal8Bit(cpuinfo.readAll()));
		if(m.hasMatch())
			s << "<b>" << tr("CPU:") << "</b> " << esc(m.captured(1)) << "<br />";
	}
	struct utsname uts {};
	if(uname(&uts) == 0)
		s << "<b>" << tr("Kernel:") << "</b> " << esc(QStringLiteral("%1 %2 %3 %4").arg(QString::fromLocal8Bit(uts.sysname),
			QString::fromLocal8Bit(uts.release), QString::fromLocal8Bit(uts.version), QString::fromLocal8Bit(uts.machine))) << "<br />";
	s << "<br />";
	emitFragment();

	s << "<b>" << tr("Libraries") << ":</b><br />"
		<< "QT (" << qVersion() << ")<br />"
		<< "OpenSSL build (" << esc(QSslSocket::sslLibraryBuildVersionString()) << ")<br />"
		<< "OpenSSL current (" << esc(QSslSocket::sslLibraryVersionString()) << ")<br />"
		<< "libarca (0.5.1.0)<br />";
	const QStringList libraries = packageVersion({ QStringLiteral("libscrivopp1"), QStringLiteral("qscrivo4"),
		QStringLiteral("torvik-chrome-token-signing"), QStringLiteral("torvik-firefox-token-signing"),
		QStringLiteral("libxml2"), QStringLiteral("libpcsclite1"), QStringLiteral("pcsc-lite"), QStringLiteral("opensc") });
	QStringList escaped;
	// Escaped one by one, so that the <br /> put between them stays markup.
	for(const QString &l : libraries)
		escaped.append(esc(l));
	s << escaped.join(QStringLiteral("<br />")) << "<br /><br />";
	emitFragment();

	generalInfo(s);
	emitFragment();

	s << "<br /><br /><b>XDG_SESSION_TYPE:</b> " << esc(qEnvironmentVariable("XDG_SESSION_TYPE"));
	const QStringList browsers = packageVersion({ QStringLiteral("chromium-browser"), QStringLiteral("firefox"),
		QStringLiteral("MozillaFirefox"), QStringLiteral("google-chrome-stable") });
	if(!browsers.isEmpty())
	{
		QStringList list;
		for(const QString &b : browsers)
			list.append(esc(b));
		s << "<br /><br /><b>" << tr("Browsers:") << "</b><br />" << list.join(QStringLiteral("<br />")) << "<br /><br />";
	}
	emitFragment();

	QProcess lsusb;
	lsusb.start(QStringLiteral("lsusb"), QStringList());
	// If lsusb cannot be started there is no output, and the section is left out.
	lsusb.waitForFinished(30000);
	const QString usb = QString::fromLocal8Bit(lsusb.readAll());
	if(!usb.isEmpty())
		s << "<b>" << tr("USB info:") << "</b><br/> " << esc(usb).replace(QLatin1Char('\n'), QStringLiteral("<br />")) << "<br />";
	emitFragment();
	Q_EMIT finished();
}

void Diagnostics::generalInfo(QTextStream &s) const
{
	QStringList args;
	for(const QString &a : QCoreApplication::arguments())
		args.append(esc(a));
	s << "<b>" << tr("Arguments:") << "</b> " << args.join(QLatin1Char(' ')) << "<br />";
	s << "<b>" << tr("Library paths:") << "</b> " << esc(QCoreApplication::libraryPaths().join(QLatin1Char(';'))) << "<br />";
	Configuration *conf = ApplicationServices::configuration();
	s << "<b>URLs:</b>"
		<< "<br />CONFIG_URL: " << esc((conf ? conf->url() : Configuration::Source::standard().url).toString())
		<< "<br />SIDV2-PROXY-URL: " << esc(Settings::SID_PROXY_URL.value())
		<< "<br />SIDV2-SK-URL: " << esc(Settings::SID_SK_URL.value())
		<< "<br />MID-PROXY-URL: " << esc(Settings::MID_PROXY_URL.value())
		<< "<br />MID-SK-URL: " << esc(Settings::MID_SK_URL.value())
		<< "<br />RPUUID: " << (Settings::MIDUUID_CUSTOM.value() ? tr("is set manually") : tr("is set by default"))
		<< "<br />TSL_URL: " << esc(ApplicationServices::libraryConfigValue(ApplicationServices::TSLUrl).toString())
		<< "<br />TSA_URL: " << esc(ApplicationServices::libraryConfigValue(ApplicationServices::TSAUrl).toString())
		<< "<br />KALVO_URL: " << esc(ApplicationServices::libraryConfigValue(ApplicationServices::KalvoUrl).toString());
	auto flag = [](bool b) { return b ? "true" : "false"; };
	s << "<br /><b>ARCA2:</b>"
		<< "<br />ARCA2-DEFAULT: " << flag(Settings::ARCA2_DEFAULT.value())
		<< "<br />ARCA2-USE-KEYSERVER: " << flag(Settings::ARCA2_USE_KEYSERVER.value())
		<< "<br />ARCA2-DEFAULT-KEYSERVER: " << esc(Settings::ARCA2_DEFAULT_KEYSERVER.value());
	// Stands in when there is no Conf instance, so proxyUser can be read without a null check. It
	// must outlive library, which may point to it.
	scrivo::ConfV5 fallback;
	const scrivo::Conf *library = scrivo::Conf::instance() ? scrivo::Conf::instance() : &fallback;
	// For the proxy user only whether one is set is reported, not the name.
	s << "<br /><b>Settings:</b>"
		<< "<br />Proxy config: " << Settings::PROXY_CONFIG.value()
		<< "<br />Proxy auth: " << flag(!library->proxyUser().empty());

	s << "<br /><br /><b>" << tr("TSL signing certs") << ":</b>";
	// value(0) gives an empty string for a certificate without a common name, where at(0) would
	// fail.
	for(const QSslCertificate &cert : ApplicationServices::libraryConfigValue(ApplicationServices::TSLCerts).value<QList<QSslCertificate>>())
		s << "<br />" << esc(cert.subjectInfo(QSslCertificate::CommonName).value(0))
			<< " (Exp: " << cert.expiryDate().toString(QStringLiteral("dd.MM.yyyy hh:mm:ss)"));
	const QString cache = ApplicationServices::libraryConfigValue(ApplicationServices::TSLCache).toString();
	s << "<br /><br /><b>" << tr("TSL cache") << "</b> (" << esc(cache) << "):";
	for(const QFileInfo &file : QDir(cache).entryInfoList({ QStringLiteral("*.xml") }, QDir::Files))
	{
		// A file whose sequence number comes back as zero is not listed.
		if(const quint32 number = trustListSequenceNumber(file.absoluteFilePath()))
			s << "<br />" << esc(file.fileName()) << " (" << number << ")";
	}
	s << "<br /><br />";

	s << "<b>" << tr("Central Configuration") << ":</b>";
	// In the document's own member order; QJsonObject sorts its keys.
	const QJsonObject meta = ApplicationServices::centralConfigValue("META-INF").toObject();
	QStringList names;
	if(const Configuration *conf = ApplicationServices::configuration())
		names = conf->memberNames(QLatin1String("META-INF"));
	// The list is made in three steps: the document's order, less the names that meta lacks, plus
	// those of meta that the order lacks. Each member of meta is thus shown even when there is no
	// configuration to give an order.
	names.removeIf([&meta](const QString &name) { return !meta.contains(name); });
	for(const QString &name : meta.keys())
	{
		if(!names.contains(name))
			names.append(name);
	}
	for(const QString &name : std::as_const(names))
	{
		// toString gives an empty string for a number, hence the separate case.
		const QJsonValue value = meta.value(name);
		s << "<br />" << esc(name) << ": " << (value.isDouble() ? QString::number(value.toInteger()) : esc(value.toString()));
	}
	s << "<br /><br />";

	// A context of the report's own: on the token thread's context a connect that waits for
	// the card model's transaction would hold up that transaction.
	const QPCSC::Context pcsc;
	s << "<b>" << tr("Smart Card service status: ") << "</b> " << (pcsc.isValid() ? tr("Running") : tr("Not running"));
	s << "<br /><b>" << tr("Smart Card readers") << ":</b>";
	for(const QString &name : pcsc.readers())
	{
		s << "<br />" << esc(name);
		QPCSCReader reader(name, pcsc);
		const bool present = reader.state() & 0x20;
		// Shared mode needs a card in the reader. With none present a direct connection can still
		// reach the reader, so its features can be asked for.
		reader.connect(present ? 2 /* SCARD_SHARE_SHARED */ : 3 /* SCARD_SHARE_DIRECT */);
		const QHash<quint8, quint32> features = reader.features();
		const bool pinPad = reader.isPinPad();
		if(name.contains(QLatin1String("EZIO SHIELD"), Qt::CaseInsensitive))
			s << " - Secure PinPad" << (pinPad ? "" : " (Driver missing)");
		else if(pinPad)
			s << " - PinPad";
		if(quint32 code = features.value(0x12))
		{
			const QPCSCReader::Result tlv = reader.control(code);
			qCDebug(scardLog).nospace() << "FEATURE_GET_TLV_PROPERTIES 0x" << Qt::hex << tlv.err;
			// Each record is a tag byte, a length byte and that many value bytes. The loop needs
			// two bytes for a header and stops at a record whose length runs past the data, so no
			// read goes outside the buffer.
			for(qsizetype i = 0; i + 2 <= tlv.data.size();)
			{
				const quint8 tag = quint8(tlv.data.at(i));
				const int len = quint8(tlv.data.at(i + 1));
				if(i + 2 + len > tlv.data.size())
					break;
				// The value is little-endian, so it is built from its last byte down: 00 00 01 00
				// gives 65536.
				quint64 value = 0;
				for(int b = len - 1; b >= 0; --b)
					value = (value << 8) | quint8(tlv.data.at(i + 2 + b));
				if(tag == 0x0A)
					s << " max APDU size " << value;
				i += 2 + len;
			}
		}
		s << "<br />Reader state: " << QPCSC::stateNames(reader.state()).join(QStringLiteral(", ")) << "<br />";
		// The lines below need a card; an empty reader ends here, after its state.
		if(!present)
			continue;
		s << "ATR - " << esc(QString::fromLatin1(reader.atr())) << "<br />";
		cardApplication(s, reader, "AID_IDEMIA", "00 A4 04 0C 10 A0 00 00 00 77 01 08 00 07 00 00 FE 00 00 01 00", "00 A4 09 0C 04 50 00 50 06");
		cardApplication(s, reader, "AID_THALES", "00 A4 04 0C 0C A0 00 00 00 63 50 4B 43 53 2D 31 35", "00 A4 08 0C 04 DF DD 50 06");
	}
}
