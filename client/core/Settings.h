/*
 * Declares typed options that are used like variables: reading one converts the stored QVariant to
 * its type, assigning one writes it back. Option asks the static functions at the end of the class
 * for lock and value and falls back to its default. SecretOption offers similar calls without
 * default and hook, because its storage differs. The options are static objects built before main,
 * so static initializers in other source files can't rely on them being ready.
 */
#pragma once

#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QVariant>
#include <QtNetwork/QNetworkProxy>

#include <functional>
#include <type_traits>

// The program's persistent options. A read uses the system scope when the key with the
// suffix "_LOCK" is true there, else the user scope, else the default; nothing is cached.
class Settings
{
public:
	static QString organization();
	static QString application();

	// Turns a stored value into T, whatever type the settings backend returned; text files often
	// give strings. For bool, "1" becomes the number 1 and so true, "0" becomes false, " True " is
	// no number but matches after trimming and lowering, and "yes" is false.
	template<class T>
	static T convert(const QVariant &value)
	{
		if constexpr(std::is_same_v<T, bool>)
		{
			if(value.typeId() == QMetaType::Bool)
				return value.toBool();
			bool ok = false;
			if(int i = value.toInt(&ok); ok)
				return i != 0;
			const QString s = value.toString().trimmed().toLower();
			return s == QLatin1String("true");
		}
		else
		{
			QVariant v = value;
			// A value that can't be converted gives T{}, not the default of the option: "abc"
			// stored for an int option reads as 0.
			if(!v.isValid() || !v.convert(QMetaType::fromType<T>()))
				return T{};
			return v.value<T>();
		}
	}

	// Key, default (a constant or a provider called on every use) and change hook.
	template<class T, class D = T>
	struct Option
	{
		using Hook = std::function<void(const T &)>;

		Option(QString key, D defaultValue, Hook hook = {})
			: key(std::move(key)), defaultValue(std::move(defaultValue)), hook(std::move(hook))
		{}

		// The choice is made at compile time: a function pointer can be invoked and is called,
		// while a plain bool, int, QString or QByteArray is returned as it is.
		T defaultResult() const
		{
			if constexpr(std::is_invocable_v<D>)
				return defaultValue();
			else
				return defaultValue;
		}
		// The lock selects the scope. A locked key without a system value gives the default, even
		// when the user has stored one.
		T value() const
		{
			QVariant v;
			if(Settings::read(key, isLocked(), v))
				return convert<T>(v);
			return defaultResult();
		}
		operator T() const { return value(); }
		bool isLocked() const { return Settings::locked(key); }
		// Tells whether a value is stored, not whether it is in force: the lock plays no part.
		bool isSet() const { return Settings::contains(key); }
		// Does not call the hook, unlike assign.
		void clear() const { Settings::remove(key); }
		// A value equal to the default is removed instead of written, so the option keeps
		// following its default. With SHOW_INTRO, whose default is true, assigning true removes
		// the key and assigning false stores it.
		void assign(const T &v) const
		{
			if(QVariant::fromValue(v) == QVariant::fromValue(defaultResult()))
				Settings::remove(key);
			else
				Settings::write(key, QVariant::fromValue(v));
			// The hook gets the value read back, not v: for a locked option that is the system
			// value, which is the one in force.
			if(hook)
				hook(value());
		}
		// Const, because most options are const objects; an assignment changes the stored value
		// and not the object.
		const Option &operator=(const T &v) const { assign(v); return *this; }

		QString key;
		D defaultValue;
		Hook hook;
	};

	// A secret option: its user value lives in the credential store, never in the file.
	struct SecretOption
	{
		explicit SecretOption(QString key): key(std::move(key)) {}
		QString value() const;
		operator QString() const { return value(); }
		bool isLocked() const { return Settings::locked(key); }
		bool isSet() const;
		void clear() const;
		void assign(const QString &v) const;
		const SecretOption &operator=(const QString &v) const { assign(v); return *this; }

		QString key;
	};

	using BoolProvider = bool (*)();
	using StringProvider = QString (*)();
	using BytesProvider = QByteArray (*)();

	static const Option<bool> ARCA2_NOTIFICATION;
	static const Option<bool> MOBILE_SETTINGS;
	static const Option<bool> MID_ORDER;
	static const Option<bool> SMART_ID_SETTINGS;
	static const Option<bool> DEFAULT_LTA;
	// Not const, so that its hook can still be set after construction.
	static Option<bool> LIBSCRIVOPP_DEBUG;
	static const Option<bool> SHOW_INTRO;
	static const Option<bool> SHOW_PRINT_SUMMARY;
	static const Option<bool> ROLE_ADDRESS_INFO;

	static const Option<bool, BoolProvider> ARCA2_DEFAULT;
	static const Option<bool, BoolProvider> ARCA2_USE_KEYSERVER;
	static const Option<bool, BoolProvider> MIDUUID_CUSTOM;
	static const Option<bool, BoolProvider> SIDUUID_CUSTOM;
	static const Option<bool, BoolProvider> KALVO_URL_CUSTOM;
	static const Option<bool, BoolProvider> TSA_URL_CUSTOM;

	static const Option<QString> ARCA2_UUID;
	static const Option<QString> ARCA2_GET;
	static const Option<QString> ARCA2_POST;
	static const Option<QString> MIDUUID;
	static const Option<QString> MIDNAME;
	static const Option<QString> MOBILE_CODE;
	static const Option<QString> MOBILE_NUMBER;
	static const Option<QString> SIDUUID;
	static const Option<QString> SIDNAME;
	static const Option<QString> SMART_ID;
	static const Option<QString> SMART_ID_COUNTRY;
	static const Option<QString> KALVO_URL;
	static const Option<QString> TSA_URL;
	static const Option<QString> DEFAULT_DIR;
	static const Option<QString> LAST_PATH;
	static const Option<QString> PROXY_HOST;
	static const Option<QString> PROXY_PORT;
	static const Option<QString> PROXY_USER;
	static const SecretOption PROXY_PASS;

	static const Option<QString, StringProvider> ARCA2_DEFAULT_KEYSERVER;
	static const Option<QString, StringProvider> MID_PROXY_URL;
	static const Option<QString, StringProvider> MID_SK_URL;
	static const Option<QString, StringProvider> SID_PROXY_URL;
	static const Option<QString, StringProvider> SID_SK_URL;
	static const Option<QString, StringProvider> LANGUAGE;

	static const Option<QByteArray> ARCA2_GET_CERT;
	static const Option<QByteArray> ARCA2_POST_CERT;
	static const Option<QByteArray> TSA_CERT;
	static const Option<QByteArray, BytesProvider> KALVO_CERT;

	static const Option<int> PROXY_CONFIG;

	// Countries offered by the Smart-ID input, the home country first.
	static const QStringList SMARTID_COUNTRY_LIST;

	// Low-level access to the store, used by the options.
	static bool locked(const QString &key);
	static bool read(const QString &key, bool systemScope, QVariant &value);
	static bool contains(const QString &key);
	static void write(const QString &key, const QVariant &value);
	static void remove(const QString &key);
};

// The first HTTP proxy among the system proxies; a proxy with an empty host when none.
QNetworkProxy systemProxy();
