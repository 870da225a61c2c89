/*
 * Gives rows neutral defaults: they ignore certificates and tab order, and the row itself is its
 * last tab stop.
 */
#include "Item.h"

#include "SslCertificate.h"

Item::Item(QWidget *parent)
	: StyledWidget(parent)
{}

Item::~Item() = default;

void Item::idChanged(const SslCertificate & /*cert*/) {}

void Item::initTabOrder(QWidget * /*previous*/) {}

QWidget *Item::lastTabWidget()
{
	return this;
}
