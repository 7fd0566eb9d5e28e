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
    "tasks.txt belongs to another user, who could change it, so its tasks are not run. "
    "Give it to the user that runs Sentrel, or to root, with chown "
    "(for example: sudo chown root tasks.txt).",
    "Other users can change tasks.txt, so its tasks are not run. "
    "Run chmod o-w tasks.txt to let only its owner write it.",
    "Other users can write to this folder and replace tasks.txt, so its tasks are not run. "
    "Keep tasks.txt in a folder only its owner can write (chmod o-w on the folder), "
    "and run Sentrel there.",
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
    "tasks.txt 的所有者是其他用户，该用户可以随意修改它，为安全起见，其中的任务不会运行。"
    "请用 chown 将其所有者改为运行本程序的用户或 root（例如：sudo chown root tasks.txt）。",
    "其他用户可以修改 tasks.txt，为安全起见，其中的任务不会运行。"
    "请执行 chmod o-w tasks.txt，只允许文件所有者写入。",
    "其他用户可以写入当前目录并替换 tasks.txt，为安全起见，其中的任务不会运行。"
    "请将 tasks.txt 放到只有所有者才能写入的目录中"
    "（对该目录执行 chmod o-w），并在该目录中运行本程序。",
    "# 任务名 | 进程映像名 | 程序完整路径 | 轮询间隔(s/m/h)\n"
    "守护监控 | Quorrel.exe | C:\\Orbrook\\Quorrel.exe | 10s\n",
};

Locale currLocale;
