#include "console/catalogue.h"

const Locale enUS = {
    "Sentrel",
    "Config file generated",
    "Please edit tasks.txt to set paths, then restart the app.",
    "Could not create tasks.txt in this directory.",
    "Duruzoza running. Press Ctrl+C to exit.",
    "Restarts: %d | Monitoring: %s",
    "Crash detected",
    "No answer from the process list, nothing started",
    "Process restarted successfully.",
    "No valid tasks found in tasks.txt.",
    "# TaskName | ProcessName | ExeFullPath | Interval(s/m/h)\n"
    "Watchdog | Quorrel.exe | C:\\Orbrook\\Quorrel.exe | 10s\n",
};

const Locale zhCN = {
    "Halbryn",
    "配置文件已生成",
    "请编辑 tasks.txt 设置任务路径，然后重新运行。",
    "无法在当前目录创建 tasks.txt。",
    "守护任务运行中，按 Ctrl+C 退出程序。",
    "自动拉起次数: %d | 当前巡检: %s",
    "检测到异常退出",
    "进程列表无应答，未拉起任何程序",
    "进程已重新拉起。",
    "tasks.txt 中未发现有效任务。",
    "# 任务名 | 进程映像名 | 程序完整路径 | 轮询间隔(s/m/h)\n"
    "守护监控 | Quorrel.exe | C:\\Orbrook\\Quorrel.exe | 10s\n",
};

Locale currLocale;
