#pragma once

#include <QtWidgets/QWidget>

#include <memory>

// The reader and card status line of the main window's top bar, shown while no usable card
// is in a reader.
class NoCardInfo : public QWidget
{
	Q_OBJECT
public:
	enum Status : int {
		NoCard,
		NoPCSC,
		NoReader,
		Loading,
	};
	Q_ENUM(Status)

	explicit NoCardInfo(QWidget *parent = nullptr);
	~NoCardInfo() override;

	Status status() const;
	using QWidget::update;
	void update(Status status);

protected:
	void changeEvent(QEvent *event) override;

private:
	class Private;
	std::unique_ptr<Private> d;
};
