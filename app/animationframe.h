#pragma once

#include <QFrame>
#include <QHash>
#include <QImage>
#include <QStringList>

#include <memory>

class QTimer;
namespace Ui
{
class AnimationFrameClass;
}

// The busy animation: cycles its frame images while a trace runs and shows
// the idle image otherwise. Each image is read and decoded once, at its first
// paint: decoding a frame at every paint cost more than drawing it, ten times
// a second for as long as a Run lasted.
class AnimationFrame : public QFrame
{
    Q_OBJECT
public:
    explicit AnimationFrame(QWidget *parent = nullptr);
    ~AnimationFrame() override;

    int AppendShot(const QString &path);
    void setIdleShot(const QString &path) { idleShot = path; }
    void start();
    void stop();
    void DrawShot(int index);

    bool isRunning() const { return running; }
    int currentFrame() const { return currentShot; }
    int frameCount() const { return shots.size(); }
    QString idleImage() const { return idleShot; }
    int interval() const;

public slots:
    void nextshot();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void drawCentred(QPainter &p, const QImage &image);
    // The image of `path`, decoded at its first use; frames in the
    // premultiplied format they are drawn in.
    const QImage &decoded(const QString &path, bool frame);

    QTimer *timer;
    bool running = false;
    std::unique_ptr<Ui::AnimationFrameClass> ui;
    QStringList shots;
    int currentShot = 0;
    QString idleShot;
    int framesPerSecond = 10;
    QPainter *painter = nullptr;
    QHash<QString, QImage> decodedFrames;
    QHash<QString, QImage> decodedIdle;
};
