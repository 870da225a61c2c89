#pragma once

// The people, places and phone numbers of the tests: all fictional, of Corvania (XQ).
// Personal codes pass IKValidator (century digit, birth date, check digit); phone numbers
// carry the home calling code 283. Tests take their data from here.

#include <string>

namespace corvania {

struct Person
{
	const char *given;    // as on the card, upper case
	const char *surname;
	const char *code;     // personal code

	std::string name() const { return std::string(given) + ' ' + surname; }
	std::string serialNumber() const { return std::string("PNOXQ-") + code; }
	// The common name of a card certificate: "SURNAME,GIVEN,CODE".
	std::string cn() const { return std::string(surname) + ',' + given + ',' + code; }
	// The same with the serial number in place of the code: "SURNAME,GIVEN,PNOXQ-CODE".
	std::string serialCn() const { return std::string(surname) + ',' + given + ',' + serialNumber(); }
};

// Holder of the first card; century digit 3, born 8 January 1980.
inline constexpr Person holder{"ELOSA", "ORVANDE", "38001084275"};
// A holder whose surname has a letter beyond ASCII; century digit 3, born 8 January 1980.
inline constexpr Person accented{"ILVA", "ZÄLDOVAR", "38001086138"};
// The same holder's given names in full, as the card's record has them.
inline constexpr char accentedGivenNames[] = "ILVA-MIREN";
// Holder of the second card; century digit 3, born 4 June 1985.
inline constexpr Person secondHolder{"TAVRIN", "DOSKEL", "38506042380"};
// The Mobile-ID and Smart-ID user; century digit 4, born 5 March 1988.
inline constexpr Person mobileUser{"NESSA", "KORVELD", "48803055297"};
// A person of another directory; century digit 4, born 13 March 1994.
inline constexpr Person recipient{"SELVA", "OSKELLAN", "49403137447"};
// Holder of another token; century digit 4, born 31 December 1999.
inline constexpr Person otherHolder{"KAELA", "VESTRIN", "49912318369"};
// Century digit 6, born 1 January 2000.
inline constexpr Person youngHolder{"NORI", "QUELMARK", "60001013576"};
// Century digit 3, born 1 January 1970.
inline constexpr Person elderHolder{"DORIAN", "HALVEK", "37001011527"};

// The Mobile-ID user's phone number: digits, calling code first.
inline constexpr char phone[] = "2835551234";

// The production place of signatures.
inline constexpr char city[] = "Ardessa";
inline constexpr char county[] = "Dalvern";
inline constexpr char postalCode[] = "28310";
// A second place, its county with a letter beyond ASCII and a hyphen.
inline constexpr char otherCity[] = "Velmora";
inline constexpr char otherCounty[] = "Över-Dalvern";
inline constexpr char otherPostalCode[] = "28452";

} // namespace corvania
