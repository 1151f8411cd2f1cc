#pragma once
// Pictures of windows as an operator sees them after a real run, kept in the
// build folder's "screenshots" beside "bin".
#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QWidget>
#include <string>

#include "platform/Process.h"

namespace testshots {

// Saves `window` as <name>.png; fails the test when the picture is blank or
// of one colour.
inline void Save(QWidget& window, const std::string& name) {
  const QString folder = QString::fromStdString(platform::ExeDir() + "../screenshots");
  QDir().mkpath(folder);
  const QImage image = window.grab().toImage();
  ASSERT_FALSE(image.isNull()) << name;
  const QRgb first = image.pixel(0, 0);
  bool varied = false;
  for (int y = 0; y < image.height() && !varied; y += 2)
    for (int x = 0; x < image.width() && !varied; x += 2) varied = image.pixel(x, y) != first;
  EXPECT_TRUE(varied) << name << " is a single colour";
  EXPECT_TRUE(image.save(folder + "/" + QString::fromStdString(name) + ".png")) << name;
}

}  // namespace testshots
