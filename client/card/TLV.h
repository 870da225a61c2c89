#pragma once

#include <QtCore/QByteArray>

// A read-only view of one BER-TLV element over bytes that outlive it.
class TLV
{
public:
	TLV() = default;
	TLV(const unsigned char *begin, qint64 size);
	explicit TLV(const QByteArray &data);

	// The first direct child of this element's value with the tag; a null element when none.
	TLV find(quint32 tag) const;

	explicit operator bool() const { return data; }

	quint32 tag = 0;
	quint32 length = 0;
	// Bytes from the start of the value to the end of the data the view was built on.
	qint64 size = 0;
	// The value; null when the element cannot be read.
	const unsigned char *data = nullptr;
};
