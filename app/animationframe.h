#pragma once

#include <QFrame>
#include <QStringList>

#include <memory>

class QTimer;
namespace Ui
{
class AnimationFrameClass;
}

// The busy animation: cycles its frame images while a trace runs and shows
// the idle image otherwise. Images are loaded at every paint, nothing is cached.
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

    QTimer *timer;
    bool running = false;
    std::unique_ptr<Ui::AnimationFrameClass> ui;
    QStringList shots;
    int currentShot = 0;
    QString idleShot;
    int framesPerSecond = 10;
    QPainter *painter = nullptr;
};
