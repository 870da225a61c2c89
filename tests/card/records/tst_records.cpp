/*
 * Checks the value classes that carry card and token data, and what SslCertificate reads out of a
 * certificate. The tests on records write to one copy and look at the other, also from several
 * threads, to show that copies are independent. The certificate tests build a certificate with
 * just the fields or extensions in question, wrap it in SslCertificate and compare the answer with
 * a fixed text or number. The class has no members, so the tests share no state and can run in any
 * order.
 */
#include "Corvania.h"
#include "QSmartCardData.h"
#include "SslCertificate.h"
#include "TokenData.h"
#include "TestCert.h"

#include <QtCore/QMutex>
#include <QtTest/QtTest>

#include <atomic>
#include <thread>
#include <vector>

using testcert::Entries;

class RecordsTest: public QObject
{
	Q_OBJECT
private slots:
	void cardDataDefaults();
	void cardDataTypeString_data();
	void cardDataTypeString();
	void cardDataCopyOnWrite();
	void cardDataAcrossThreads();
	void tokenDataBasics();
	void tokenDataEquality();
	void tokenDataCopyOnWrite();
	void tokenDataMetaType();
	void enhancedKeyUsage_data();
	void enhancedKeyUsage();
	void keyUsage();
	void policies();
	void type_data();
	void type();
	void typeFromQcStatement();
	void personalCode_data();
	void personalCode();
	void subjectTexts();
	void authorityKeyIdentifier();
	void nullCertificate();
};

// An untouched record is null, and the getters still give usable values: no retries, no PIN pad,
// an invalid variant for personal data.
void RecordsTest::cardDataDefaults()
{
	QSmartCardData d;
	QVERIFY(d.isNull());
	QVERIFY(d.card().isEmpty());
	QVERIFY(d.reader().isEmpty());
	QVERIFY(d.authCert().isNull());
	QVERIFY(d.signCert().isNull());
	QVERIFY(!d.data(QSmartCardData::Surname).isValid());
	for(auto type: {QSmartCardData::Pin1Type, QSmartCardData::Pin2Type, QSmartCardData::PukType})
	{
		QCOMPARE(d.retryCount(type), quint8(0));
		QCOMPARE(d.pinChangeRequired(type), false);
	}
	QCOMPARE(d.isPinpad(), false);
	// The one flag checked here that starts as true; a card whose PUK can't be changed has to say
	// so.
	QCOMPARE(d.pukChangeable(), true);

	// Personal data alone, or a certificate alone, makes the record non-null.
	QSmartCardData withData;
	withData.write()->data[QSmartCardData::Surname] = QString::fromUtf8(corvania::accented.surname);
	QVERIFY(!withData.isNull());
	QSmartCardData withCert;
	withCert.write()->signCert = testcert::make({{"CN", "x"}});
	QVERIFY(!withCert.isNull());
}

void RecordsTest::cardDataTypeString_data()
{
	QTest::addColumn<int>("type");
	QTest::addColumn<QString>("text");
	QTest::newRow("pin1") << 1 << "PIN1";
	// A number that is none of the three PIN types gives an empty text.
	QTest::newRow("pin2") << 2 << "PIN2";
	QTest::newRow("puk") << 3 << "PUK";
	QTest::newRow("zero") << 0 << "";
}

void RecordsTest::cardDataTypeString()
{
	QFETCH(int, type);
	QFETCH(QString, text);
	QCOMPARE(QSmartCardData::typeString(QSmartCardData::PinType(type)), text);
}

// Fills one record, copies it and changes the copy through its own write(). The original must keep
// its values, and the copy must keep those it did not change.
void RecordsTest::cardDataCopyOnWrite()
{
	QSmartCardData a;
	// This pointer is used only until the copy is made below. Afterwards the two records may share
	// their data, and a write through it could reach both.
	QSmartCardDataPrivate *p = a.write();
	p->card = QStringLiteral("card-1");
	p->reader = QStringLiteral("Reader 0");
	p->retry[QSmartCardData::Pin1Type] = 3;
	p->changeRequired[QSmartCardData::PukType] = true;
	p->data[QSmartCardData::GivenNames] = QString::fromUtf8(corvania::holder.given);

	QSmartCardData b = a;
	// Calling write() after the copy is what separates b from a.
	QSmartCardDataPrivate *q = b.write();
	q->retry[QSmartCardData::Pin1Type] = 1;
	q->data[QSmartCardData::GivenNames] = QString::fromUtf8(corvania::secondHolder.given);
	q->pinpad = true;
	q->pukChangeable = false;

	QCOMPARE(a.retryCount(QSmartCardData::Pin1Type), quint8(3));
	QCOMPARE(a.data(QSmartCardData::GivenNames).toString(), QString::fromUtf8(corvania::holder.given));
	QCOMPARE(a.isPinpad(), false);
	QCOMPARE(a.pukChangeable(), true);
	QCOMPARE(a.pinChangeRequired(QSmartCardData::PukType), true);
	QCOMPARE(b.retryCount(QSmartCardData::Pin1Type), quint8(1));
	QCOMPARE(b.data(QSmartCardData::GivenNames).toString(), QString::fromUtf8(corvania::secondHolder.given));
	// Not set on b, so it shows that separating copies the whole record and not just the changed
	// fields.
	QCOMPARE(b.card(), QStringLiteral("card-1"));
	QCOMPARE(b.isPinpad(), true);
	QCOMPARE(b.pukChangeable(), false);
}

// Readers on other threads hold copies while the owner keeps writing to its own.
void RecordsTest::cardDataAcrossThreads()
{
	// The retry count and the surname always hold the same number when published. A reader that
	// finds them different has seen a half-written record.
	QSmartCardData owner;
	owner.write()->retry[QSmartCardData::Pin2Type] = 3;
	owner.write()->data[QSmartCardData::Surname] = QStringLiteral("3");
	std::atomic<bool> stop{false};
	std::atomic<int> bad{0};
	QMutex mutex;
	QSmartCardData published = owner;
	std::vector<std::thread> threads;
	for(int i = 0; i < 4; ++i)
	{
		threads.emplace_back([&] {
			while(!stop)
			{
				QSmartCardData copy;
				{
					// The lock covers only the taking of the copy. The reads below run without it,
					// which is what the test is about: a copy must not change while the owner
					// writes.
					QMutexLocker lock(&mutex);
					copy = published;
				}
				const quint8 n = copy.retryCount(QSmartCardData::Pin2Type);
				if(copy.data(QSmartCardData::Surname).toString() != QString::number(n))
					bad++;
			}
		});
	}
	for(int n = 0; n < 2000; ++n)
	{
		// write() is called anew in each round because publishing shares the data again. A pointer
		// kept from an earlier round would change data that readers hold.
		QSmartCardDataPrivate *p = owner.write();
		// The remainder runs through 0 to 3, so both fields change in every round.
		p->retry[QSmartCardData::Pin2Type] = quint8(n % 4);
		p->data[QSmartCardData::Surname] = QString::number(n % 4);
		// Taken after both fields are written and released at the end of the round, so only the
		// shared variable is guarded, not the owner's own record.
		QMutexLocker lock(&mutex);
		published = owner;
	}
	// Must be set before the join, as the readers loop until they see it.
	stop = true;
	// Joined, not QThread::wait(): the thread sanitizer sees the join.
	for(std::thread &t: threads)
		t.join();
	QCOMPARE(bad.load(), 0);
}

void RecordsTest::tokenDataBasics()
{
	TokenData t;
	QVERIFY(t.isEmpty());
	QVERIFY(!t.data(QStringLiteral("blocked")).isValid());
	// A missing entry is an invalid variant, which converts to false, so a flag that was never set
	// reads as not set.
	QCOMPARE(t.data(QStringLiteral("blocked")).toBool(), false);
	t.setCard(QStringLiteral("A1234567"));
	QVERIFY(!t.isEmpty());
	t.setReader(QStringLiteral("Virtual PCD 00 00"));
	t.setData(QStringLiteral("slot"), QVariant::fromValue<quint64>(42));
	// Setting the same name again replaces the value, as the next check shows.
	t.setData(QStringLiteral("slot"), QVariant::fromValue<quint64>(43));
	QCOMPARE(t.data(QStringLiteral("slot")).value<quint64>(), quint64(43));
	t.clear();
	QVERIFY(t.isEmpty());
	QVERIFY(t.reader().isEmpty());
	QVERIFY(!t.data(QStringLiteral("slot")).isValid());

	TokenData c;
	// A certificate without card or reader name is enough to make the record non-empty.
	c.setCert(testcert::make({{"CN", "only"}}));
	QVERIFY(!c.isEmpty());
}

void RecordsTest::tokenDataEquality()
{
	const QSslCertificate cert = testcert::make({{"CN", "a"}});
	TokenData a;
	a.setCard(QStringLiteral("c"));
	a.setReader(QStringLiteral("r"));
	a.setCert(cert);
	a.setData(QStringLiteral("blocked"), true);
	TokenData b;
	b.setCard(QStringLiteral("c"));
	b.setReader(QStringLiteral("r"));
	b.setCert(cert);
	b.setData(QStringLiteral("blocked"), false);
	// The two differ in "blocked", so equality covers card, reader and certificate but not the
	// extra data. Code that must notice a change in such an entry can't rely on this comparison.
	QVERIFY(a == b);
	QVERIFY(TokenData() == TokenData());
	b.setReader(QStringLiteral("other"));
	QVERIFY(a != b);
	// Resets the reader changed above, so that the certificate is the only difference left.
	b = a;
	// The subject is the same and only the serial number differs, which must be enough to make the
	// records unequal.
	b.setCert(testcert::make({{"CN", "a"}}, {}, 99));
	QVERIFY(a != b);
}

void RecordsTest::tokenDataCopyOnWrite()
{
	TokenData a;
	a.setCard(QStringLiteral("c"));
	a.setData(QStringLiteral("id"), QByteArray("\x01\x02", 2));
	TokenData b = a;
	// The length is given with the bytes, so binary ids are stored by size and not as text.
	b.setData(QStringLiteral("id"), QByteArray("\x03", 1));
	b.setCard(QStringLiteral("d"));
	QCOMPARE(a.data(QStringLiteral("id")).toByteArray(), QByteArray("\x01\x02", 2));
	QCOMPARE(a.card(), QStringLiteral("c"));
	QCOMPARE(b.data(QStringLiteral("id")).toByteArray(), QByteArray("\x03", 1));
	TokenData c = a;
	// Clearing is a write as well and must leave the record that it was copied from alone.
	c.clear();
	QCOMPARE(a.card(), QStringLiteral("c"));
}

void RecordsTest::tokenDataMetaType()
{
	TokenData a;
	a.setCard(QStringLiteral("c"));
	a.setData(QStringLiteral("PSS"), true);
	TokenData b = a;
	b.setData(QStringLiteral("PSS"), false);
	const QVariant va = QVariant::fromValue(a);
	const QVariant vb = QVariant::fromValue(b);
	QCOMPARE(QMetaType::fromType<TokenData>().name(), "TokenData");
	// The variants compare through the equality of TokenData, so they are equal although their PSS
	// entries differ.
	QVERIFY(va == vb);
	QCOMPARE(QMetaType::fromType<QSmartCardData>().name(), "QSmartCardData");
}

// The keys have to be listed in ascending order of their numbers, because the test sorts what it
// gets before comparing.
void RecordsTest::enhancedKeyUsage_data()
{
	QTest::addColumn<QByteArray>("eku");
	QTest::addColumn<QList<int>>("keys");
	QTest::addColumn<QString>("firstText");
	// Without the extension nothing is restricted, so the result is the single entry All.
	QTest::newRow("absent") << QByteArray() << QList<int>{SslCertificate::All} << "All application policies";
	// Here the extension exists but names only a use that isn't reported. The result is empty, and
	// must not turn into All.
	QTest::newRow("code signing only") << QByteArray("codeSigning") << QList<int>{} << "";
	QTest::newRow("client and mail") << QByteArray("clientAuth,emailProtection,codeSigning")
		<< QList<int>{SslCertificate::ClientAuth, SslCertificate::EmailProtect}
		<< "Proves your identity to a remote computer";
	QTest::newRow("server ocsp tsa") << QByteArray("serverAuth,OCSPSigning,timeStamping")
		<< QList<int>{SslCertificate::ServerAuth, SslCertificate::OCSPSign, SslCertificate::TimeStamping}
		<< "Ensures the identity of a remote computer";
}

void RecordsTest::enhancedKeyUsage()
{
	QFETCH(QByteArray, eku);
	QFETCH(QList<int>, keys);
	QFETCH(QString, firstText);
	Entries ext;
	if(!eku.isEmpty())
		ext.append({"extendedKeyUsage", eku});
	const SslCertificate cert(testcert::make({{"CN", "eku"}}, ext));
	const auto result = cert.enhancedKeyUsage();
	QList<int> got;
	for(auto it = result.cbegin(); it != result.cend(); ++it)
		got.append(it.key());
	// Sorted so that the comparison does not depend on the order in which the result is walked.
	std::sort(got.begin(), got.end());
	QCOMPARE(got, keys);
	// The first key is read only if the row expects one; first() on an empty list is not allowed.
	if(!keys.isEmpty())
		QCOMPARE(result.value(SslCertificate::EnhancedKeyUsage(keys.first())), firstText);
	if(result.contains(SslCertificate::EmailProtect))
		QCOMPARE(result.value(SslCertificate::EmailProtect), QStringLiteral("Protects email messages"));
	if(result.contains(SslCertificate::OCSPSign))
	{
		QCOMPARE(result.value(SslCertificate::OCSPSign), QStringLiteral("OCSP signing"));
		// Checked along with OCSP signing because the one row that has it also has time stamping.
		QCOMPARE(result.value(SslCertificate::TimeStamping), QStringLiteral("Time Stamping"));
	}
}

void RecordsTest::keyUsage()
{
	const SslCertificate none(testcert::make({{"CN", "ku"}}));
	// A certificate without this extension gives an empty result, unlike enhancedKeyUsage(), which
	// gives All.
	QVERIFY(none.keyUsage().isEmpty());

	// The word "critical" marks the extension and is not a usage, so two entries are expected.
	const SslCertificate auth(testcert::make({{"CN", "ku"}}, {{"keyUsage", "critical,digitalSignature,keyAgreement"}}));
	const auto ku = auth.keyUsage();
	QCOMPARE(ku.size(), 2);
	QCOMPARE(ku.value(SslCertificate::DigitalSignature), QStringLiteral("Digital signature"));
	QCOMPARE(ku.value(SslCertificate::KeyAgreement), QStringLiteral("Key agreement"));

	const SslCertificate all(testcert::make({{"CN", "ku"}}, {{"keyUsage",
		"digitalSignature,nonRepudiation,keyEncipherment,dataEncipherment,keyAgreement,"
		"keyCertSign,cRLSign,encipherOnly,decipherOnly"}}));
	const auto every = all.keyUsage();
	// X.509 defines nine usage bits. The last, decipherOnly, no longer fits in the first byte of
	// the bit string, so this also checks that the second byte is read.
	QCOMPARE(every.size(), 9);
	QCOMPARE(every.value(SslCertificate::NonRepudiation), QStringLiteral("Non repudiation"));
	QCOMPARE(every.value(SslCertificate::KeyCertificateSign), QStringLiteral("Key certificate sign"));
	QCOMPARE(every.value(SslCertificate::CRLSign), QStringLiteral("CRL sign"));
	QCOMPARE(every.value(SslCertificate::DecipherOnly), QStringLiteral("Decipher only"));
}

void RecordsTest::policies()
{
	QVERIFY(SslCertificate(testcert::make({{"CN", "p"}})).policies().isEmpty());
	// An identifier longer than 49 characters is cut there.
	const QByteArray longOid = "1.2.3.4.5.6.7.8.9.10.11.12.13.14.15.16.17.18.19.20.21.22.23";
	const SslCertificate cert(testcert::make({{"CN", "p"}},
		{{"certificatePolicies", "2.5.29.32.0," + longOid + ",1.3.6.1.4.1.99.1"}}));
	const QStringList list = cert.policies();
	QCOMPARE(list.size(), 3);
	QCOMPARE(list.at(0), QStringLiteral("2.5.29.32.0"));
	QCOMPARE(list.at(1), QString::fromLatin1(longOid.left(49)));
	// The identifier after the shortened one must come out whole.
	QCOMPARE(list.at(2), QStringLiteral("1.3.6.1.4.1.99.1"));
}

void RecordsTest::type_data()
{
	const QByteArray legacy = SslCertificate::tspLegacyPolicyArc;
	const QByteArray tsp = SslCertificate::tspPolicyArc;
	const QByteArray idc = SslCertificate::idCardPolicyArc;
	QTest::addColumn<QByteArray>("policies");
	QTest::addColumn<int>("type");
	QTest::newRow("none") << QByteArray() << 0;
	QTest::newRow("unknown only") << QByteArray("1.2.3.4") << 0;
	// The prefix 2.999 in front of an arc is ignored, so such a policy gives the same type as the
	// real one.
	QTest::newRow("test arc lumo") << "2.999." + tsp + ".1.1.3" << 0x01;
	QTest::newRow("lumo 1.2.3") << tsp + ".1.2.3.1" << 0x01;
	QTest::newRow("e-korven") << tsp + ".1.1.4" << 0x41;
	QTest::newRow("e-korven 2.1.6") << tsp + ".2.1.6.2" << 0x41;
	QTest::newRow("id card 1.1.7") << tsp + ".1.1.7" << 0x02;
	QTest::newRow("id card 2.1") << tsp + ".2.1" << 0x02;
	QTest::newRow("id card arc") << idc + ".1.2" << 0x02;
	// A policy that isn't known is passed over and the next one decides.
	QTest::newRow("second policy mobile") << "1.2.3.4," + legacy + ".3.11" << 0x04;
	// Policies are compared as text, not number by number: .1.31 begins with .1.3 and so gets the
	// same type.
	QTest::newRow("textual prefix") << legacy + ".1.31" << 0x04;
	QTest::newRow("mobile 11.1") << legacy + ".11.1" << 0x04;
	QTest::newRow("eseal 7.1") << legacy + ".7.1" << 0x10;
	QTest::newRow("eseal 3.7") << legacy + ".3.7.2" << 0x10;
	// The order in the certificate decides. The first policy gives 0x10, and the second, which
	// alone would give 0x02, is not used.
	QTest::newRow("first match wins") << legacy + ".2.1," + tsp + ".1.1" << 0x10;
	QTest::newRow("test arc legacy") << "2.999." + legacy + ".1.3" << 0x04;
}

void RecordsTest::type()
{
	QFETCH(QByteArray, policies);
	QFETCH(int, type);
	Entries ext;
	if(!policies.isEmpty())
		ext.append({"certificatePolicies", policies});
	const SslCertificate cert(testcert::make({{"CN", "t"}}, ext));
	QCOMPARE(cert.type(), type);
}

void RecordsTest::typeFromQcStatement()
{
	// qcStatements: SEQUENCE { SEQUENCE { id-etsi-qcs-QcType, SEQUENCE { id-etsi-qct-eseal } } }
	const QByteArray eseal = "1.3.6.1.5.5.7.1.3=DER:301530130606" "04008e460106" "30090607" "04008e46010602";
	const QByteArray esign = "1.3.6.1.5.5.7.1.3=DER:301530130606" "04008e460106" "30090607" "04008e46010601";
	auto make = [](const QByteArray &ext) {
		// Splits at the first equals sign into the name and the value of the extension, the pair
		// that testcert::make() takes.
		const int eq = ext.indexOf('=');
		return SslCertificate(testcert::make({{"CN", "qc"}}, {{ext.left(eq), ext.mid(eq + 1)}}));
	};
	QCOMPARE(make(eseal).type(), 0x10);
	QCOMPARE(make(esign).type(), 0);
	// A matching policy decides before the statements are looked at.
	const SslCertificate both(testcert::make({{"CN", "qc"}}, {
		{"certificatePolicies", QByteArray(SslCertificate::tspPolicyArc) + ".1.1"},
		{"1.3.6.1.5.5.7.1.3", eseal.mid(eseal.indexOf('=') + 1)}}));
	// The policy alone gives 0x02 and the statement alone would give 0x10.
	QCOMPARE(both.type(), 0x02);
}

// A known prefix is removed up to and including the hyphen. A serial number that doesn't fit the
// pattern is returned as it stands, which covers unknown or lower case prefixes and a prefix with
// nothing behind it.
void RecordsTest::personalCode_data()
{
	QTest::addColumn<QByteArray>("serial");
	QTest::addColumn<QString>("code");
	QTest::newRow("PNO") << QByteArray("PNOXQ-12345") << "12345";
	QTest::newRow("IDC") << QByteArray("IDCXQ-A1") << "A1";
	QTest::newRow("PAS") << QByteArray("PASXQ-K0001") << "K0001";
	QTest::newRow("TAX") << QByteArray("TAXXQ-77") << "77";
	QTest::newRow("TIN") << QByteArray("TINXQ-78") << "78";
	QTest::newRow("national") << QByteArray("XQ:AB-987") << "987";
	QTest::newRow("unknown prefix") << QByteArray("ABC-12345") << "ABC-12345";
	QTest::newRow("lower case prefix") << QByteArray("pnoXQ-12345") << "pnoXQ-12345";
	QTest::newRow("prefix only") << QByteArray("PNOXQ-") << "PNOXQ-";
	QTest::newRow("plain") << QByteArray(corvania::holder.code) << corvania::holder.code;
	// With no serialNumber in the subject the serial number of the certificate is used, as hex in
	// whole bytes: 123456 is 1e240, padded to 01e240.
	QTest::newRow("absent") << QByteArray() << "01e240";
}

void RecordsTest::personalCode()
{
	QFETCH(QByteArray, serial);
	QFETCH(QString, code);
	Entries subject{{"CN", "pc"}};
	if(!serial.isEmpty())
		subject.append({"serialNumber", serial});
	const SslCertificate cert(testcert::make(subject, {}, 123456));
	QCOMPARE(cert.personalCode(), code);
}

void RecordsTest::subjectTexts()
{
	// A hyphen in the given names and a letter beyond ASCII in the surname.
	const QString surname = QString::fromUtf8(corvania::accented.surname);
	const QString given = QString::fromUtf8(corvania::accentedGivenNames);
	const QString code = QString::fromUtf8(corvania::accented.code);
	const QString cn = surname + QLatin1Char(',') + given + QLatin1Char(',') + code;
	const SslCertificate person(testcert::make({{"C", "XQ"}, {"OU", "signing"}, {"OU", "second"},
		{"CN", cn.toUtf8()}, {"SN", surname.toUtf8()}, {"GN", given.toUtf8()},
		{"serialNumber", corvania::accented.serialNumber().c_str()}}));
	const QString units = person.subjectInfo(QByteArrayLiteral("OU"));
	// Repeated fields are joined with a space. Either order is accepted, as the test does not rely
	// on the order of the two units.
	QVERIFY2(units == QLatin1String("signing second") || units == QLatin1String("second signing"), qPrintable(units));
	QCOMPARE(person.subjectInfo(QSslCertificate::CommonName), cn);
	// Field names in the format are replaced by their values and other characters stay, as the
	// comma and brackets in the next check show.
	QCOMPARE(person.toString(QStringLiteral("GN SN serialNumber")), given + QLatin1Char(' ') + surname + QLatin1Char(' ') + code);
	QCOMPARE(person.toString(QStringLiteral("SN, GN (C)")), surname + QStringLiteral(", ") + given + QStringLiteral(" (XQ)"));
	// The certificate has no O field, so its place becomes empty while the colon is kept.
	QCOMPARE(person.toString(QStringLiteral("O:CN")), QLatin1Char(':') + cn);
	QVERIFY(!person.isOrganization());

	// Inserted text is never scanned again: a value that spells a field name stays.
	const SslCertificate org(testcert::make({{"CN", "GN SN"}, {"O", "Torvik"}}));
	QVERIFY(org.isOrganization());
	QCOMPARE(org.toString(QStringLiteral("CN, O")), QStringLiteral("GN SN, Torvik"));
	// Both fields are missing, so only the space between them is left.
	QCOMPARE(org.toString(QStringLiteral("GN SN")), QStringLiteral(" "));
}

// Builds a CA certificate with a subject key identifier and a leaf issued by it. The identifier
// read from the leaf has to equal the one that OpenSSL finds in the CA.
void RecordsTest::authorityKeyIdentifier()
{
	EVP_PKEY *caKey = testcert::newKey();
	const QByteArray caDer = testcert::makeDer({{"CN", "CA"}},
		{{"subjectKeyIdentifier", "hash"}, {"basicConstraints", "critical,CA:TRUE"}}, 1, caKey);
	// d2i_X509 moves this pointer; caDer itself is needed again at the end.
	const auto *p = reinterpret_cast<const unsigned char *>(caDer.constData());
	X509 *ca = d2i_X509(nullptr, &p, long(caDer.size()));
	QVERIFY(ca);
	const QByteArray leafDer = testcert::makeDer({{"CN", "leaf"}},
		{{"authorityKeyIdentifier", "keyid:always"}}, 2, nullptr, ca, caKey);
	const ASN1_OCTET_STRING *skid = X509_get0_subject_key_id(ca);
	QVERIFY(skid);
	// Copies the bytes, because skid points into ca and ca is released on the next line.
	const QByteArray expected(reinterpret_cast<const char *>(ASN1_STRING_get0_data(skid)), ASN1_STRING_length(skid));
	X509_free(ca);
	EVP_PKEY_free(caKey);
	QCOMPARE(SslCertificate(QSslCertificate(leafDer, QSsl::Der)).authorityKeyIdentifier(), expected);
	// The CA certificate was made without the authority extension, so the answer is empty even
	// though it has a subject key identifier.
	QVERIFY(SslCertificate(QSslCertificate(caDer, QSsl::Der)).authorityKeyIdentifier().isEmpty());
}

// A certificate object without content must give empty answers everywhere and not fail.
void RecordsTest::nullCertificate()
{
	const SslCertificate cert;
	QVERIFY(cert.subjectInfo(QByteArrayLiteral("CN")).isEmpty());
	QVERIFY(cert.authorityKeyIdentifier().isEmpty());
	// Empty here, whereas a real certificate without the extension gives All.
	QVERIFY(cert.enhancedKeyUsage().isEmpty());
	QVERIFY(cert.keyUsage().isEmpty());
	QVERIFY(cert.policies().isEmpty());
	QCOMPARE(cert.type(), 0);
	QVERIFY(cert.personalCode().isEmpty());
	// The format names a field, but the result is empty and not the bare text "CN".
	QCOMPARE(cert.toString(QStringLiteral("CN")), QString());
}

// No windows are opened here, so an application object without GUI is enough.
QTEST_GUILESS_MAIN(RecordsTest)
#include "tst_records.moc"
