/*
 * Holds one signature container and runs opening, saving, signing, extending and signature removal
 * on it. Private::read builds a separate Content value, and adopt then moves it into the document,
 * so a read that throws leaves the shown container and signatures as they were. When a
 * time-stamped wrapper was opened, outer holds the wrapper and container its inner file: the user
 * sees the inner one while write stores the wrapper. Signing and removal only set modified, and
 * the state follows at the next save or adopt. Library exceptions are flattened by parseException,
 * whose code chooses the message.
 */
#include "Scrivo.h"

#include "ApplicationServices.h"
#include "DocSignature.h"
#include "FileDialog.h"
#include "QCryptoBackend.h"
#include "QSigner.h"
#include "SDocumentModel.h"
#include "ServiceConfirmation.h"
#include "Settings.h"
#include "SystemInfo.h"
#include "WaitDialog.h"
#include "WaitFor.h"
#include "WarningDialog.h"

#include <scrivo/Container.h>
#include <scrivo/Exception.h>

#include <QtCore/QFileInfo>

#include <optional>
#include <QtWidgets/QApplication>

using namespace torvik::qscrivo4;

namespace {

std::string toUtf8(const QString &text)
{
	return text.toUtf8().toStdString();
}

// Gives for example "App/1.2 (System) Devices: Reader A,Reader B". All four values go into one arg
// call, which substitutes in a single pass, so a percent sign in a reader name is not taken for a
// place marker.
std::string userAgent()
{
	return toUtf8(QStringLiteral("%1/%2 (%3) Devices: %4").arg(QCoreApplication::applicationName(),
		QCoreApplication::applicationVersion(), applicationOs(), readerNames().join(QLatin1Char(','))));
}

// A signature handle that keeps its container alive.
std::shared_ptr<const scrivo::Signature> share(const std::shared_ptr<scrivo::Container> &container, const scrivo::Signature *signature)
{
	// The aliasing constructor counts references on the container but points at the signature. The
	// signature belongs to the container, so a plain shared_ptr to it would delete it a second
	// time.
	return std::shared_ptr<const scrivo::Signature>(container, signature);
}

// Before a container is opened, signed or extended the trusted lists must be loaded.
void waitForTrustLists(const QString &file)
{
	// The wait is skipped when the application object is not an ApplicationServices.
	if(auto *app = qobject_cast<ApplicationServices*>(QCoreApplication::instance()))
		app->waitForTrustLists(file);
}

// Signatures made by wrappers before this time may rest on digests weak today.
const std::string ArchiveCutoff = "2018-07-01T00:00:00Z";

} // namespace

QString fromStdString(const std::string &text)
{
	return FileDialog::normalized(QString::fromStdString(text));
}

QDateTime parseLibraryTime(const std::string &time)
{
	if(time.empty())
		return {};
	QDateTime result = QDateTime::fromString(QString::fromStdString(time), QStringLiteral("yyyy-MM-dd'T'hh:mm:ss'Z'"));
	if(!result.isValid())
		return {};
	// The quoted T and Z are matched as plain characters, so the parsed value counts as local
	// time. setTimeSpec relabels it without shifting the clock: "2020-01-02T03:04:05Z" stays
	// 03:04:05 and becomes UTC. A conversion such as toUTC would move it by the local offset.
	result.setTimeSpec(Qt::UTC);
	return result;
}

// The document's state and the steps that replace or write it. The signatures list belongs to
// container and the timestamps list to outer, and each list keeps the order of its container's own
// signatures, because removeSignature uses one index for both.
class Scrivo::Private
{
public:
	// What a container shows once read: built on a worker thread, adopted on the GUI thread.
	struct Content
	{
		// outer stays null unless an inner file was unwrapped; container is then that inner file.
		std::shared_ptr<scrivo::Container> container, outer;
		QList<DocSignature> signatures, timestamps;
		std::vector<scrivo::Exception> warnings, outerWarnings;
	};

	// Reads the container's signatures (validating each) and unwraps a time-stamped ASiC-S
	// that holds one older SCRV file. Touches nothing of the document but the model's
	// temporary folder.
	Content read(std::shared_ptr<scrivo::Container> container, scrivo::ContainerOpenCB *cb, Scrivo *q)
	{
		Content c;
		c.container = std::move(container);
		// Files extracted from earlier content go first, because the inner file below is extracted
		// through the same model.
		model->removeTempDir();
		const std::vector<scrivo::DataFile *> files = c.container->dataFiles();
		// Unwrapping needs exactly one file and exactly one signature. The signature count is also
		// what lets the code below take at(0) of the wrapper without a further check.
		if(c.container->mediaType() == scrivo::Container::MIMETYPE_ASIC_S && files.size() == 1 &&
			c.container->signatures().size() == 1 &&
			fromStdString(files.front()->fileName()).endsWith(QLatin1String(".scrv"), Qt::CaseInsensitive))
		{
			const scrivo::DataFile *file = files.front();
			// The callback turns a library exception into false, so a failed extraction does not
			// end the whole read; the container is then shown as it is. The file must also exist
			// afterwards, not just have been saved without an exception.
			const QString path = model->saveToTemp(fromStdString(file->fileName()), [file](const QString &path) {
				try
				{
					file->saveAs(toUtf8(path));
					return QFileInfo::exists(path);
				}
				catch(const scrivo::Exception &)
				{
					return false;
				}
			});
			if(!path.isEmpty())
			{
				try
				{
					std::shared_ptr<scrivo::Container> inner = scrivo::Container::openPtr(toUtf8(path), cb);
					// Moved only after the inner file has opened. If openPtr throws, c.container
					// still holds the wrapper and c.outer is null, which is what the handler below
					// relies on.
					c.outer = std::move(c.container);
					c.container = std::move(inner);
				}
				catch(const scrivo::Exception &)
				{
					// Not readable as SCRV: shown as the ASiC-S container it is.
				}
			}
		}
		bool cutoff = false;
		if(c.outer)
		{
			// A wrapper without a trusted time proves nothing about the time of archiving.
			const std::string time = c.outer->signatures().at(0)->trustedSigningTime();
			// Comparing text is enough, because times of the form "yyyy-MM-ddThh:mm:ssZ" have a
			// fixed width and sort in time order. "2018-06-30T23:59:59Z" gives true, while the
			// cutoff time itself and an empty time give false. The result goes to the inner
			// signatures; the wrapper's own get false.
			cutoff = !time.empty() && time < ArchiveCutoff;
		}
		c.warnings = c.container->warnings();
		for(const scrivo::Signature *s : c.container->signatures())
		{
			c.signatures.append(DocSignature(share(c.container, s), q, cutoff));
			c.signatures.last().setContainerWarnings(c.warnings);
		}
		if(c.outer)
		{
			c.outerWarnings = c.outer->warnings();
			for(const scrivo::Signature *s : c.outer->signatures())
			{
				c.timestamps.append(DocSignature(share(c.outer, s), q, false));
				c.timestamps.last().setContainerWarnings(c.outerWarnings);
			}
		}
		return c;
	}

	// Replacing the containers first is possible because the old signature handles still share the
	// old containers until the lists are replaced too. updateState comes last, so a slot on
	// stateChanged finds the new container, lists and warnings in place.
	void adopt(Content &&c, Scrivo *q)
	{
		container = std::move(c.container);
		outer = std::move(c.outer);
		signatures = std::move(c.signatures);
		timestamps = std::move(c.timestamps);
		warnings = std::move(c.warnings);
		outerWarnings = std::move(c.outerWarnings);
		updateState(q);
	}

	// After the document's file was written: the findings about the container written are
	// taken again from the library (which writes the sound layout).
	void refreshWarnings()
	{
		// The same choice as in write: with a wrapper, the wrapper is what was saved, so its
		// findings and the timestamps are renewed and those of the inner container stay.
		std::vector<scrivo::Exception> &found = outer ? outerWarnings : warnings;
		found = (outer ? outer : container)->warnings();
		for(DocSignature &s : outer ? timestamps : signatures)
			s.setContainerWarnings(found);
	}

	void updateState(Scrivo *q)
	{
		// SigDraft is never a result here, so the first call moves a new document out of the draft
		// state, and nothing in this class leads back to it. The signal is sent on a real change
		// only.
		const ContainerState next = signatures.isEmpty() ? SigUnsigned : SigSigned;
		if(next == state)
			return;
		state = next;
		Q_EMIT q->stateChanged(state);
	}

	// Saves the outer container when there is one, else the shown one.
	void write(const QString &file)
	{
		// The local shared_ptr keeps the container alive while waitFor lets the GUI thread serve
		// events. A library exception from the save reaches the caller, and saveAs turns it into a
		// message.
		const std::shared_ptr<scrivo::Container> target = outer ? outer : container;
		waitFor([&target, &file] { target->save(toUtf8(file)); });
	}

	std::shared_ptr<scrivo::Container> container, outer;
	std::unique_ptr<SDocumentModel> model;
	// SigDraft until the first successful save or read; storedFile depends on this to tell a name
	// from a file on disk.
	ContainerState state = SigDraft;
	QList<DocSignature> signatures, timestamps;
	// Container::warnings of the shown container and of its wrapper, as the document's file has them.
	std::vector<scrivo::Exception> warnings, outerWarnings;
	// Set by sign, removeSignature and setModified; cleared by save and after a new wrapper has
	// been written.
	bool modified = false;
	QString fileName;
};

Scrivo::Scrivo(QObject *parent)
	: QObject(parent)
	, d(std::make_unique<Private>())
{
	d->model = std::make_unique<SDocumentModel>(this);
}

Scrivo::~Scrivo()
{
	// The temporary files go while the model still exists. The signature lists are emptied before
	// the containers whose ownership they share, so the resets at the end drop this document's
	// last references.
	d->model->removeTempDir();
	d->signatures.clear();
	d->timestamps.clear();
	d->model.reset();
	d->outer.reset();
	d->container.reset();
}

Scrivo *Scrivo::create(const QString &file, QObject *parent)
{
	auto *doc = new Scrivo(parent);
	// Nothing is saved here. The state stays SigDraft until the first save, so storedFile answers
	// empty although fileName is already set.
	doc->d->container = scrivo::Container::createPtr(toUtf8(file));
	doc->d->fileName = file;
	return doc;
}

bool Scrivo::open(const QString &file, QWidget *parent)
{
	// Handed by address to the worker, which uses it for the file and for an inner file, so it
	// must live until waitFor has returned.
	ServiceConfirmation cb(parent);
	waitForTrustLists(file);
	WaitDialog::showWithText(parent, tr("Opening"), false);
	// The exception is copied out of the handler so that the wait dialog can be closed before any
	// message is built.
	std::optional<scrivo::Exception> failure;
	try
	{
		Private::Content content = waitFor([this, &file, &cb] {
			return d->read(scrivo::Container::openPtr(toUtf8(file), &cb), &cb, this);
		});
		d->adopt(std::move(content), this);
		d->fileName = file;
	}
	catch(const scrivo::Exception &e)
	{
		failure = e;
	}
	// Gone before any message, so that no message is shown on it.
	WaitDialog::destroyShared();
	if(!failure)
		return true;
	// The title depends on the outermost exception's code alone. The text below it comes from
	// showLibraryError, which looks through the whole chain of causes.
	switch(failure->code())
	{
	case scrivo::Exception::NetworkError:
	case scrivo::Exception::ConnectionFailed:
	case scrivo::Exception::ServiceUrlInvalid:
		showLibraryError(tr("Connecting to Kalvo server failed!"), *failure);
		break;
	default:
		// The user did not let the file go to the validation service.
		if(failure->msg().find("Online validation disabled") == std::string::npos)
			showLibraryError(tr("An error occurred while opening the document"), *failure);
		break;
	}
	return false;
}

bool Scrivo::save(const QString &file)
{
	QString target = file.isEmpty() ? d->fileName : file;
	if(!FileDialog::fileIsWritable(target))
	{
		const int answer = WarningDialog::create(parentWidget())
			->withTitle(QCoreApplication::translate("MainWindow", "Cannot alter container"))
			->withText(QCoreApplication::translate("MainWindow", "Cannot alter container %1. Save different location?")
				.arg(FileDialog::normalized(target).toHtmlEscaped()))
			->addButton(WarningDialog::Yes, 0x4000)
			->exec();
		// 0x4000 is the id given to the extra button above; any other answer ends the save without
		// writing.
		if(answer != 0x4000)
			return false;
		target = FileDialog::getSaveFileName(parentWidget(), QCoreApplication::translate("FileDialog", "Save file"), target);
		if(target.isEmpty())
			return false;
	}
	// saveAs has already shown its failure. Returning here keeps the old file name and the
	// modified flag, so the document still counts as unsaved.
	if(!saveAs(target))
		return false;
	d->refreshWarnings();
	d->fileName = target;
	d->modified = false;
	// This is where a signature added or removed since the last save shows in the state: removing
	// the only signature and saving moves SigSigned to SigUnsigned.
	d->updateState(this);
	return true;
}

bool Scrivo::saveAs(const QString &file)
{
	// Passing false leaves only the check that a container is held.
	if(isError(false, tr("Failed to save container"), {}))
		return false;
	try
	{
		// The library replaces the target only with a complete file: a failure leaves it as it was.
		d->write(file);
		return true;
	}
	catch(const scrivo::Exception &e)
	{
		showLibraryError(tr("Failed to save container"), e);
		return false;
	}
}

bool Scrivo::sign(const QString &city, const QString &state, const QString &zip,
	const QString &country, const QString &role, scrivo::Signer *signer)
{
	// The test for a null container keeps dataFiles from being called on it; isError then reports
	// that no container is open instead of the empty-container text.
	if(isError(d->container && d->container->dataFiles().empty(), tr("Failed to sign container"),
			tr("Cannot add signature to empty container")))
		return false;
	// A wrong PIN is told and the signing starts again, as long as the user goes on.
	for(;;)
	{
		// Each round sets the signer up anew and signs again. Only a wrong PIN leads to another
		// round; success and every other library failure return.
		try
		{
			signer->setSignatureProductionPlace(toUtf8(city), toUtf8(state), toUtf8(zip), toUtf8(country));
			// Without a role the list is empty, rather than holding one empty role.
			signer->setSignerRoles(role.isEmpty() ? std::vector<std::string>() : std::vector<std::string>{toUtf8(role)});
			signer->setProfile(Settings::DEFAULT_LTA ? "time-stamp-archive" : "time-stamp");
			signer->setUserAgent(userAgent());
			waitForTrustLists(d->fileName);
			const std::shared_ptr<scrivo::Container> container = d->container;
			// On this thread: the signer may show its own dialogs.
			const scrivo::Signature *signature = container->sign(signer);
			// Building the DocSignature is the slow part and runs on the worker; the append
			// happens back on this thread, which owns the list.
			d->signatures.append(waitFor([this, &container, signature] {
				return DocSignature(share(container, signature), this, false);
			}));
			d->signatures.last().setContainerWarnings(d->warnings);
			d->modified = true;
			return true;
		}
		catch(const scrivo::Exception &e)
		{
			// parseException also searches the causes, so a wrong PIN wrapped in a more general
			// signing error is still recognised.
			int code = 0;
			const QStringList lines = parseException(e, code);
			switch(code)
			{
			case scrivo::Exception::PINIncorrect:
				// exec waits for the user to close the message; with open the next PIN request
				// would start while the message is still up.
				WarningDialog::create()
					->withTitle(tr("Failed to sign container"))
					->withText(QCryptoBackend::errorString(QCryptoBackend::PinIncorrect))
					->exec();
				// Continues the for loop, not the switch.
				continue;
			case scrivo::Exception::ServiceUrlInvalid:
				WarningDialog::create()
					->withTitle(tr("Failed to sign container"))
					->withText(tr("Signing service URL is incorrect."))
					->withDetails(lines.join(QLatin1Char('\n')))
					->open();
				return false;
			default:
				// A cancelled PIN entry also comes here; showLibraryError stays silent for it, so
				// the signing ends without a message.
				showLibraryError(tr("Failed to sign container"), e);
				return false;
			}
		}
	}
}

bool Scrivo::extend()
{
	if(isError(false, tr("Failed to extend container validity"), {}))
		return false;
	QSigner *signer = QSigner::instance();
	if(isError(!signer, tr("Failed to extend container validity"), {}))
		return false;
	signer->setUserAgent(userAgent());
	waitForTrustLists(d->fileName);
	ServiceConfirmation cb(parentWidget());
	try
	{
		const std::shared_ptr<scrivo::Container> container = d->container;
		unsigned int count = 0;
		// A null result means the signatures were extended inside the given container, with count
		// telling how many. Otherwise the result is a new container that has to be stored as a
		// file of its own.
		std::shared_ptr<scrivo::Container> wrapped = waitFor([&container, signer, &count] {
			return std::shared_ptr<scrivo::Container>(scrivo::Container::extendContainerValidity(*container, signer, count));
		});
		if(!wrapped)
		{
			if(!save())
				return false;
			// Read again after the save, so that the signatures are validated afresh and the list
			// no longer shows verdicts from before the extension.
			d->adopt(waitFor([this, &container, &cb] { return d->read(container, &cb, this); }), this);
			// With count 1 and three signatures the message says 1 of 3; equal numbers give the
			// text for complete success.
			const auto total = container->signatures().size();
			WarningDialog::create(parentWidget())
				->withTitle(tr("Container validity extended"))
				->withText(count < total ? tr("Extended %1 of %2 signatures.").arg(count).arg(total)
					: tr("All signatures extended successfully."))
				->open();
			return true;
		}
		const QFileInfo old(d->fileName);
		// The suggestion stays in the old folder and replaces only the last suffix:
		// "contract.v2.scrv" becomes "contract.v2.asics". Cancelling drops the new container and
		// leaves the document unchanged.
		const QString target = FileDialog::getSaveFileName(ApplicationServices::findMainWindow(),
			QCoreApplication::translate("MainWindow", "Save file"),
			old.absolutePath() + QLatin1Char('/') + old.completeBaseName() + QStringLiteral(".asics"),
			QCoreApplication::translate("MainWindow", "Documents (%1)").arg(QStringLiteral("*.asics *.scs")));
		if(target.isEmpty())
			return false;
		// The new container is written first; the document changes only once it is on disk.
		try
		{
			waitFor([&wrapped, &target] { wrapped->save(toUtf8(target)); });
		}
		catch(const scrivo::Exception &e)
		{
			showLibraryError(tr("Failed to save container"), e);
			return false;
		}
		// Going through read unwraps a single inner .scrv again, so the document shows the inner
		// signatures and lists the new wrapper's signature under timestamps.
		d->adopt(waitFor([this, &wrapped, &cb] { return d->read(wrapped, &cb, this); }), this);
		d->fileName = target;
		d->modified = false;
		WarningDialog::create(parentWidget())
			->withTitle(tr("Container validity cannot be extended"))
			->withText(tr("Failed to extend signatures and wrapped to timestamped container."))
			->open();
		return true;
	}
	catch(const scrivo::Exception &e)
	{
		int code = 0;
		const QStringList lines = parseException(e, code);
		QString text;
		// Service address and connection failures get texts about the signing services; other
		// codes share the general texts of showLibraryError.
		switch(code)
		{
		case scrivo::Exception::ServiceUrlInvalid:
			text = tr("Signing service URL is incorrect.");
			break;
		case scrivo::Exception::NetworkError:
		case scrivo::Exception::ConnectionFailed:
			text = tr("Please check the access to signing services and network settings.");
			break;
		default:
			showLibraryError(tr("Failed to extend container validity"), e);
			return false;
		}
		// The message is built with br tags, so each library line is escaped; otherwise a "<" in
		// it would be read as markup.
		QStringList escaped;
		for(const QString &line : lines)
			escaped.append(line.toHtmlEscaped());
		WarningDialog::create(parentWidget())
			->withTitle(tr("Failed to extend container validity"))
			->withText(text + QStringLiteral("<br /><br />") + escaped.join(QStringLiteral("<br />")))
			->open();
		return false;
	}
}

bool Scrivo::removeSignature(unsigned int index)
{
	// Indexes start at 0: with two signatures, index 2 is refused.
	if(isError(d->container && index >= d->container->signatures().size(),
			tr("Failed remove signature from container"), tr("Missing signature")))
		return false;
	try
	{
		const std::shared_ptr<scrivo::Container> container = d->container;
		waitFor([&container, index] { container->removeSignature(index); });
		// Removes the same position from the shown list. If the two got out of step, a later index
		// would remove a different signature from the one the user picked.
		if(index < unsigned(d->signatures.size()))
			d->signatures.removeAt(index);
		d->modified = true;
		return true;
	}
	catch(const scrivo::Exception &e)
	{
		showLibraryError(tr("Failed remove signature from container"), e);
		return false;
	}
}

bool Scrivo::isError(bool failed, const QString &title, const QString &text) const
{
	// A missing container is reported before failed is looked at, whatever title and text were
	// meant for the other case.
	if(!d->container)
	{
		WarningDialog::create(parentWidget())->withTitle(title)->withText(tr("Container is not open"))->open();
		return true;
	}
	if(failed)
	{
		WarningDialog::create(parentWidget())->withTitle(title)->withText(text)->open();
		return true;
	}
	return false;
}

bool Scrivo::isCades() const
{
	return std::any_of(d->signatures.cbegin(), d->signatures.cend(), [](const DocSignature &s) { return s.isCades(); });
}

bool Scrivo::isPDF() const
{
	return d->container && d->container->mediaType() == "application/pdf";
}

bool Scrivo::isSupported() const
{
	return d->container && d->container->mediaType() == scrivo::Container::MIMETYPE_ASIC_E && !isCades();
}

ContainerState Scrivo::state() const
{
	return d->state;
}

QList<DocSignature> Scrivo::signatures() const
{
	return d->signatures;
}

QList<DocSignature> Scrivo::timestamps() const
{
	return d->timestamps;
}

QStringList Scrivo::containerWarnings() const
{
	QStringList result;
	for(const std::vector<scrivo::Exception> *found : {&d->outerWarnings, &d->warnings})
	{
		for(const scrivo::Exception &warning : *found)
			result.append(fromStdString(warning.msg()));
	}
	return result;
}

QString Scrivo::fileName() const
{
	return d->fileName;
}

void Scrivo::setFileName(const QString &file)
{
	d->fileName = file;
}

QString Scrivo::storedFile() const
{
	return d->state == SigDraft ? QString() : d->fileName;
}

bool Scrivo::isModified() const
{
	return d->modified;
}

DocumentModel *Scrivo::documentModel() const
{
	return d->model.get();
}

const scrivo::Container *Scrivo::container() const
{
	return d->container.get();
}

QString Scrivo::mediaType() const
{
	return d->container ? fromStdString(d->container->mediaType()) : QString();
}

QWidget *Scrivo::parentWidget() const
{
	if(auto *widget = qobject_cast<QWidget *>(parent()))
		return widget;
	return QApplication::activeWindow();
}

// Gives the model a share in the ownership, unlike container(), whose plain pointer is valid only
// while the document keeps that container.
std::shared_ptr<scrivo::Container> Scrivo::shown() const
{
	return d->container;
}

void Scrivo::setModified()
{
	d->modified = true;
}

QStringList Scrivo::parseException(const scrivo::Exception &e, int &code)
{
	QStringList lines;
	// The lambda receives itself as an argument, because a lambda stored with auto cannot name
	// itself in its own body.
	const auto visit = [&lines, &code](const scrivo::Exception &ex, const auto &self) -> void {
		lines.append(QStringLiteral("%1:%2 %3").arg(QFileInfo(fromStdString(ex.file())).fileName())
			.arg(ex.line()).arg(fromStdString(ex.msg())));
		switch(ex.code())
		{
		case scrivo::Exception::PINIncorrect:
		case scrivo::Exception::PINCanceled:
		case scrivo::Exception::PINLocked:
		case scrivo::Exception::PINFailed:
		case scrivo::Exception::CertificateRevoked:
		case scrivo::Exception::CertificateUnknown:
		case scrivo::Exception::OCSPTimeSlot:
		case scrivo::Exception::ServiceAccessDenied:
		case scrivo::Exception::ServiceLimitReached:
		case scrivo::Exception::TimestampAfterStatus:
		case scrivo::Exception::NetworkError:
		case scrivo::Exception::TSForbidden:
		case scrivo::Exception::ConnectionFailed:
		case scrivo::Exception::ServiceUrlInvalid:
			// Causes are visited after their parent, so a later or deeper listed code replaces an
			// earlier one: NetworkError caused by PINLocked ends as PINLocked. Codes not listed
			// leave code alone, which is why callers start it at 0.
			code = ex.code();
			break;
		default:
			break;
		}
		for(const scrivo::Exception &cause : ex.causes())
			self(cause, self);
	};
	visit(e, visit);
	return lines;
}

void Scrivo::showLibraryError(const QString &title, const scrivo::Exception &e)
{
	int code = 0;
	const QStringList lines = parseException(e, code);
	QString text;
	switch(code)
	{
	case scrivo::Exception::PINIncorrect:
		text = QCryptoBackend::errorString(QCryptoBackend::PinIncorrect);
		break;
	case scrivo::Exception::PINCanceled:
		return;
	case scrivo::Exception::PINLocked:
		text = tr("PIN Locked. Unblock to reuse PIN.");
		break;
	case scrivo::Exception::PINFailed:
		text = tr("PIN Login failed");
		break;
	case scrivo::Exception::CertificateRevoked:
		text = tr("Certificate status revoked");
		break;
	case scrivo::Exception::CertificateUnknown:
		text = tr("Certificate status unknown");
		break;
	case scrivo::Exception::OCSPTimeSlot:
		text = tr("Please check your computer time.") + QLatin1Char(' ') +
			tr("<a href=\"https://www.id.torvik.example/en/article/computer-clock\">Additional information</a>");
		break;
	case scrivo::Exception::ServiceAccessDenied:
		text = tr("You have not granted IP-based access. Check your validity confirmation service access settings.");
		break;
	case scrivo::Exception::ServiceLimitReached:
		text = tr("The limit for digital signatures per month has been reached for this IP address.") + QLatin1Char(' ') +
			tr("<a href=\"https://www.id.torvik.example/en/article/signing-in-bulk\">Additional information</a>");
		break;
	case scrivo::Exception::NetworkError:
		text = tr("Please check your internet connection.");
		break;
	case scrivo::Exception::TSForbidden:
		text = tr("Check your Time-Stamping service access settings.");
		break;
	case scrivo::Exception::ConnectionFailed:
	case scrivo::Exception::ServiceUrlInvalid:
		text = tr("Please check your internet connection and network settings.");
		break;
	// No listed code was found: the dialog has an empty text, but still the title and the chain as
	// details.
	default:
		break;
	}
	WarningDialog::create()
		->withTitle(title)
		->withText(text)
		->withDetails(lines.join(QLatin1Char('\n')))
		->open();
}
