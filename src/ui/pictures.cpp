/*
 * Draws every icon with QPainter at run time instead of loading image files. The folder-tree
 * pictures are drawn on a 16-unit grid and scaled, so each is rendered at 16 and 32 pixels; they
 * are built once into a static vector indexed by TFolderImage. The parent-folder, save and drive
 * pictures are drawn directly on 16 x 16 pixmaps, where grid units are pixels.
 */
#include "ui/pictures.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace qf {

namespace {

const QColor kOutline(70, 60, 30);
const QColor kFolder(240, 200, 90);
const QColor kFolderDeleted(190, 190, 190);
const QColor kDeletedMark(210, 30, 30);

// Every picture is drawn on a 16 x 16 grid and scaled, so the large pictures are the small ones
// at twice the size.
void DrawFolder(QPainter& P, bool Open, const QColor& Fill) {
  // The pen width is in grid units, so the outline is 0.8 pixels at 16 and 1.6 at 32.
  P.setPen(QPen(kOutline, 0.8));
  // The back panel is a shade darker than the front, so the two layers stay apart once filled.
  P.setBrush(Fill.darker(115));
  QPainterPath back;
  back.moveTo(1, 3);
  back.lineTo(6, 3);
  back.lineTo(7, 4.5);
  back.lineTo(14, 4.5);
  back.lineTo(14, 13.5);
  back.lineTo(1, 13.5);
  back.closeSubpath();
  P.drawPath(back);
  P.setBrush(Fill);
  // The open front leans right to x = 15.5, past the back's edge at 14, which reads as a flap
  // swung outward.
  if (Open) {
    QPainterPath front;
    front.moveTo(1, 13.5);
    front.lineTo(3.5, 7);
    front.lineTo(15.5, 7);
    front.lineTo(13.5, 13.5);
    front.closeSubpath();
    P.drawPath(front);
  } else {
    // The closed front shares the back's bottom edge at 13.5 and covers all of it but the tab.
    P.drawRect(QRectF(1, 6, 13, 7.5));
  }
}

void DrawFile(QPainter& P, const QColor& Fill) {
  P.setPen(QPen(QColor(80, 80, 80), 0.8));
  P.setBrush(Fill);
  QPainterPath page;
  page.moveTo(3, 1);
  page.lineTo(10, 1);
  page.lineTo(13, 4);
  page.lineTo(13, 15);
  page.lineTo(3, 15);
  page.closeSubpath();
  P.drawPath(page);
  // These two lines mark the folded corner cut off by the 10,1 to 13,4 diagonal.
  P.drawLine(QPointF(10, 1), QPointF(10, 4));
  P.drawLine(QPointF(10, 4), QPointF(13, 4));
  P.setPen(QPen(QColor(150, 150, 170), 0.8));
  // Draws four text lines, at y = 6.5, 8.5, 10.5 and 12.5, since 14.5 fails the bound.
  for (double y = 6.5; y < 14; y += 2) P.drawLine(QPointF(5, y), QPointF(11, y));
}

// A red cross in the lower right corner marks whatever was deleted.
void DrawDeletedMark(QPainter& P) {
  // Drawn after the base picture so the cross covers it; round caps keep the 2-unit strokes from
  // ending square.
  P.setPen(QPen(kDeletedMark, 2.0, Qt::SolidLine, Qt::RoundCap));
  P.drawLine(QPointF(9.5, 9.5), QPointF(14.5, 14.5));
  P.drawLine(QPointF(14.5, 9.5), QPointF(9.5, 14.5));
}

// The "Deleted Files" node: a recycle bin.
void DrawBin(QPainter& P) {
  P.setPen(QPen(QColor(40, 70, 110), 0.8));
  P.setBrush(QColor(120, 170, 220));
  QPainterPath bin;
  bin.moveTo(3, 4);
  bin.lineTo(13, 4);
  bin.lineTo(12, 15);
  bin.lineTo(4, 15);
  bin.closeSubpath();
  P.drawPath(bin);
  P.drawRect(QRectF(2, 2.5, 12, 1.5));
  P.drawRect(QRectF(6.5, 1, 3, 1.5));
  P.setPen(QPen(QColor(40, 70, 110), 0.8));
  // Three ribs at x = 6, 8 and 10, inside the body between its lid and base.
  for (double x : {6.0, 8.0, 10.0}) P.drawLine(QPointF(x, 6), QPointF(x, 13.5));
}

QPixmap Picture(int Size, TFolderImage Kind) {
  QPixmap pixmap(Size, Size);
  // Transparent first, so only the drawn shapes show in the tree and list.
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing, true);
  // A factor of 1 at 16 pixels and 2 at 32, turning the grid into the requested size.
  p.scale(Size / 16.0, Size / 16.0);
  switch (Kind) {
    case fiFolderClosed:
      DrawFolder(p, false, kFolder);
      break;
    case fiFolderOpen:
      DrawFolder(p, true, kFolder);
      break;
    case fiDeletedFiles:
      DrawBin(p);
      break;
    case fiFile:
      DrawFile(p, Qt::white);
      break;
    case fiDeletedFolderClosed:
      DrawFolder(p, false, kFolderDeleted);
      DrawDeletedMark(p);
      break;
    case fiDeletedFolderOpen:
      DrawFolder(p, true, kFolderDeleted);
      DrawDeletedMark(p);
      break;
    case fiDeletedFile:
      DrawFile(p, QColor(235, 235, 235));
      DrawDeletedMark(p);
      break;
    // Any other kind yields a blank transparent picture rather than failing.
    default:
      break;
  }
  return pixmap;
}

}  // namespace

const std::vector<QIcon>& FolderImages() {
  // The lambda runs once, on the first call; every later call returns the same vector.
  static const std::vector<QIcon> images = [] {
    std::vector<QIcon> list;
    // Each index from 0 to fiCount - 1 is cast to TFolderImage, so the vector's indices are the
    // enum's values.
    for (int i = 0; i < fiCount; ++i) {
      QIcon icon;
      icon.addPixmap(Picture(16, static_cast<TFolderImage>(i)));
      // Two sizes in one icon; Qt picks the pixmap nearest the size the view asks for.
      icon.addPixmap(Picture(32, static_cast<TFolderImage>(i)));
      list.push_back(icon);
    }
    return list;
  }();
  return images;
}

QIcon ParentFolderPicture() {
  QPixmap pixmap(16, 16);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing, true);
  DrawFolder(p, false, kFolder);
  // Unscaled, so the folder fills all 16 pixels; the green up arrow is drawn over it, shaft from y
  // = 12 to 7 with two heads meeting at its top.
  p.setPen(QPen(QColor(20, 110, 30), 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.drawLine(QPointF(7.5, 12), QPointF(7.5, 7));
  p.drawLine(QPointF(5, 9.5), QPointF(7.5, 7));
  p.drawLine(QPointF(10, 9.5), QPointF(7.5, 7));
  return QIcon(pixmap);
}

QIcon SavePicture() {
  QPixmap pixmap(16, 16);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  // Antialiasing off keeps the integer rectangles crisp; with a pen, drawRect(1, 1, 13, 13) covers
  // pixels 1 to 14.
  p.setRenderHint(QPainter::Antialiasing, false);
  p.setPen(QColor(30, 30, 60));
  p.setBrush(QColor(60, 90, 160));
  p.drawRect(1, 1, 13, 13);
  p.setBrush(Qt::white);
  p.drawRect(3, 1, 9, 6);
  p.setBrush(QColor(200, 200, 210));
  p.drawRect(4, 9, 7, 5);
  p.fillRect(8, 10, 2, 3, QColor(60, 90, 160));
  return QIcon(pixmap);
}

QPixmap DrawDrivePicture(TDriveImage Kind) {
  QPixmap pixmap(16, 16);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing, false);
  const QColor outline(40, 40, 40);
  p.setPen(outline);
  // No default case: an unlisted kind returns the transparent pixmap as it was filled.
  switch (Kind) {
    case diRemovable: {
      // A 3.5" floppy: the body, the metal shutter and the label.
      p.setBrush(QColor(60, 90, 160));
      p.drawRect(1, 1, 13, 13);
      p.setBrush(QColor(200, 200, 210));
      p.drawRect(4, 1, 7, 4);
      // fillRect ignores the pen, so this opening in the shutter has no outline.
      p.fillRect(8, 2, 2, 3, QColor(60, 90, 160));
      p.setBrush(Qt::white);
      p.drawRect(3, 8, 9, 6);
      break;
    }
    case diFixed: {
      // A hard disk box seen from the front, with its activity light.
      p.setBrush(QColor(170, 170, 170));
      p.drawRect(1, 5, 14, 7);
      p.setPen(QColor(120, 120, 120));
      p.drawLine(2, 10, 13, 10);
      p.fillRect(11, 7, 2, 2, QColor(0, 200, 0));
      break;
    }
    case diCdRom: {
      // Switched on only for this case, where the disc's circles would look jagged without it.
      p.setRenderHint(QPainter::Antialiasing, true);
      p.setBrush(QColor(210, 210, 225));
      p.drawEllipse(QRectF(1, 1, 14, 14));
      p.setBrush(QColor(150, 190, 230));
      p.drawEllipse(QRectF(4, 4, 8, 8));
      p.setBrush(Qt::white);
      p.drawEllipse(QRectF(6.5, 6.5, 3, 3));
      break;
    }
    case diRemote: {
      // A drive hanging from a network cable.
      p.setBrush(QColor(170, 170, 170));
      p.drawRect(1, 2, 14, 6);
      p.fillRect(11, 4, 2, 2, QColor(0, 200, 0));
      p.setPen(QPen(QColor(30, 60, 140), 2));
      p.drawLine(8, 9, 8, 13);
      p.drawLine(2, 14, 14, 14);
      break;
    }
  }
  return pixmap;
}

}  // namespace qf
