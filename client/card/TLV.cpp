/*
 * Decodes one BER-TLV header with bounds checks and searches an element's children, copying
 * nothing. The fields are set only once everything fits, so malformed or cut-off input leaves a
 * null element.
 */
#include "TLV.h"

TLV::TLV(const unsigned char *begin, qint64 size)
{
	if(!begin || size < 1)
		return;
	qint64 i = 0;
	quint32 t = begin[i++];
	// Five set low bits announce further tag bytes, each with its top bit set if another follows:
	// DF 21 reads as 0xDF21. Four bytes at most fit the 32-bit tag.
	if((t & 0x1F) == 0x1F)
	{
		for(;;)
		{
			if(i >= size || i >= 4)
				return;
			const quint8 b = begin[i++];
			t = t << 8 | b;
			if(!(b & 0x80))
				break;
		}
	}
	if(i >= size)
		return;
	const quint8 first = begin[i++];
	// Below 0x80 the byte is the length itself; 82 01 00 means two length bytes, giving 256.
	// Indefinite length (0x80) is refused.
	quint32 len = 0;
	if(first < 0x80)
		len = first;
	else if(first >= 0x81 && first <= 0x84)
	{
		const int count = first - 0x80;
		if(i + count > size)
			return;
		for(int n = 0; n < count; ++n)
			len = len << 8 | begin[i++];
	}
	else
		return;
	if(qint64(len) > size - i)
		return;
	tag = t;
	length = len;
	this->size = size - i;
	data = begin + i;
}

TLV::TLV(const QByteArray &data)
	: TLV(reinterpret_cast<const unsigned char *>(data.constData()), data.size())
{}

TLV TLV::find(quint32 wanted) const
{
	if(!data)
		return {};
	const unsigned char *p = data;
	qint64 left = length;
	while(left > 0)
	{
		const TLV child(p, left);
		if(!child)
			break;
		if(child.tag == wanted)
			return child;
		// Header plus value, at least two bytes, so the walk always advances.
		const qint64 used = (child.data - p) + child.length;
		p += used;
		left -= used;
	}
	return {};
}
